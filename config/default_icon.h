#pragma once
// The default window icon, compiled in as raw pixels.

#include <cstdint>
#include <span>

namespace talmo {

// Rows top to bottom, 8-bit red, green, blue and alpha per pixel.
struct RgbaImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::span<const uint8_t> pixels;
};

// 32 x 32, fully opaque.
RgbaImage default_window_icon();

}  // namespace talmo
