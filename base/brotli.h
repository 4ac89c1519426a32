#pragma once
// Brotli decompression of whole buffers.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace talmo {

// The decompressed bytes, or nothing when the input is not exactly one
// complete brotli stream.
std::optional<std::vector<uint8_t>> brotli_decompress(std::span<const uint8_t> compressed);

}  // namespace talmo
