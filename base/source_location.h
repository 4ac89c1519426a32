#pragma once
// Where a call was written, for fault reports. std::source_location needs a
// compiler builtin that clang 14 lacks, so this uses the builtins that GCC and
// clang both have; as default arguments they name the caller.

#include <cstdint>

namespace talmo {

class SourceLocation {
 public:
  static constexpr SourceLocation current(const char* file = __builtin_FILE(),
                                          uint32_t line = __builtin_LINE(),
                                          uint32_t column = __builtin_COLUMN()) noexcept {
    return SourceLocation(file, line, column);
  }
  constexpr const char* file_name() const noexcept { return file_; }
  constexpr uint32_t line() const noexcept { return line_; }
  constexpr uint32_t column() const noexcept { return column_; }

 private:
  constexpr SourceLocation(const char* file, uint32_t line, uint32_t column)
      : file_(file), line_(line), column_(column) {}
  const char* file_;
  uint32_t line_;
  uint32_t column_;
};

}  // namespace talmo
