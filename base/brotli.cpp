#include "base/brotli.h"

#include <brotli/decode.h>

#include <memory>

namespace talmo {

std::optional<std::vector<uint8_t>> brotli_decompress(std::span<const uint8_t> compressed) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;

  std::vector<uint8_t> out;
  out.reserve(compressed.size());
  const uint8_t* next_in = compressed.data();
  size_t avail_in = compressed.size();
  uint8_t chunk[4096];
  while (true) {
    uint8_t* next_out = chunk;
    size_t avail_out = sizeof chunk;
    BrotliDecoderResult result = BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in,
                                                               &avail_out, &next_out, nullptr);
    out.insert(out.end(), chunk, next_out);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Bytes after the end of the stream mean the entry is not what was stored.
        if (avail_in != 0) return std::nullopt;
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        continue;
      default:  // error, or input ended inside the stream
        return std::nullopt;
    }
  }
}

}  // namespace talmo
