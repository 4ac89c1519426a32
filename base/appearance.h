#pragma once
// The theme and colour words that the configuration, the platform layer and
// the page-visible answers share, so each is written once.

#include <cstdint>
#include <string_view>

namespace talmo {

enum class Theme { Light, Dark };

// The theme as pages see it in answers and events: "light" or "dark".
constexpr std::string_view theme_name(Theme theme) {
  return theme == Theme::Dark ? "dark" : "light";
}

struct Rgba {
  uint8_t r = 0, g = 0, b = 0, a = 255;
  bool operator==(const Rgba&) const = default;
};

}  // namespace talmo
