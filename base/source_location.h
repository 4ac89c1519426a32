#pragma once
// Where a call was written, for fault reports. std::source_location needs a
// compiler builtin that clang 14 lacks; there the builtins clang does have
// stand in (as default arguments they name the caller).

#include <version>

#if defined(__cpp_lib_source_location)
#include <source_location>

namespace talmo {
using SourceLocation = std::source_location;
}  // namespace talmo

#else
#include <cstdint>

namespace talmo {

class SourceLocation {
 public:
  static constexpr SourceLocation current(const char* file = __builtin_FILE(),
                                          uint_least32_t line = __builtin_LINE(),
                                          uint_least32_t column = __builtin_COLUMN()) noexcept {
    return SourceLocation(file, line, column);
  }
  constexpr const char* file_name() const noexcept { return file_; }
  constexpr uint_least32_t line() const noexcept { return line_; }
  constexpr uint_least32_t column() const noexcept { return column_; }

 private:
  constexpr SourceLocation(const char* file, uint_least32_t line, uint_least32_t column)
      : file_(file), line_(line), column_(column) {}
  const char* file_;
  uint_least32_t line_;
  uint_least32_t column_;
};

}  // namespace talmo
#endif
