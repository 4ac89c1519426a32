#pragma once
// An image that a page holds as a resource.

#include <cstdint>
#include <vector>

#include "base/result.h"
#include "runtime/resource_table.h"

namespace talmo::core {

// 16 Mi pixels: 64 MiB of RGBA.
inline constexpr uint64_t kMaxImagePixels = 16ull * 1024 * 1024;

class Image final : public Resource {
 public:
  Image(uint32_t w, uint32_t h, std::vector<uint8_t> pixels)
      : width(w), height(h), rgba(std::move(pixels)) {}
  uint32_t width, height;
  std::vector<uint8_t> rgba;  // width * height * 4
};

// Checks the sizes against each other and the pixel limit.
Result<Image> make_image(std::vector<uint8_t> rgba, uint32_t width, uint32_t height);

}  // namespace talmo::core
