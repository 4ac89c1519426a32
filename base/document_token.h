#pragma once
// Names one document that a web view's main frame shows. The engine side
// draws one at random for each new document and labels everything that
// document sends with it; the shell only compares them. Pages never choose one.

#include <compare>
#include <cstdint>

namespace talmo {

class DocumentToken {
 public:
  constexpr DocumentToken() = default;  // no document
  constexpr explicit DocumentToken(uint64_t value) : value_(value) {}

  // For the backend that carries it.
  constexpr uint64_t value() const { return value_; }
  constexpr bool empty() const { return value_ == 0; }
  // Ordered only so that tokens can be keys.
  friend constexpr auto operator<=>(const DocumentToken&, const DocumentToken&) = default;

 private:
  uint64_t value_ = 0;
};

}  // namespace talmo
