#include "config/default_icon.h"

#include <array>

namespace talmo {
namespace {

constexpr uint32_t kSize = 32;

// A light "T" on a dark teal square, made at compile time so that nothing is
// decoded when the application starts.
constexpr std::array<uint8_t, kSize * kSize * 4> make_icon() {
  constexpr std::array<uint8_t, 4> kBackground = {0x12, 0x5e, 0x6b, 0xff};
  constexpr std::array<uint8_t, 4> kGlyph = {0xf4, 0xf7, 0xf5, 0xff};
  std::array<uint8_t, kSize * kSize * 4> pixels{};
  for (uint32_t y = 0; y < kSize; ++y) {
    for (uint32_t x = 0; x < kSize; ++x) {
      const bool bar = y >= 7 && y < 11 && x >= 7 && x < 25;
      const bool stem = y >= 11 && y < 26 && x >= 14 && x < 18;
      const auto& colour = (bar || stem) ? kGlyph : kBackground;
      for (uint32_t c = 0; c < 4; ++c) pixels[(y * kSize + x) * 4 + c] = colour[c];
    }
  }
  return pixels;
}

constexpr auto kIconPixels = make_icon();

}  // namespace

RgbaImage default_window_icon() { return {kSize, kSize, kIconPixels}; }

}  // namespace talmo
