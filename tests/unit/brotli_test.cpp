/*
 * Checks that brotli_decompress returns the original bytes for one whole stream and nothing for
 * any input that is cut short, followed by extra bytes, not Brotli, or empty. The valid stream is
 * packed here with the library's own encoder, and the damaged ones are made from it.
 */
#include "base/brotli.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

namespace talmo {
namespace {

std::vector<uint8_t> compress(const std::string& data) {
  std::vector<uint8_t> out(BrotliEncoderMaxCompressedSize(data.size()));
  size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(11, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                                    reinterpret_cast<const uint8_t*>(data.data()), &size,
                                    out.data()));
  out.resize(size);
  return out;
}

TEST(Brotli, DecompressesOnlyOneCompleteStream) {
  // Far larger than its compressed form and than one 4096-byte working buffer.
  std::string text;
  // Makes 14480 bytes, so the output must be gathered over several fillings of the buffer. The
  // repeating pattern keeps the packed form small.
  for (int i = 0; i < 5000; ++i) text += std::to_string(i % 97) + ",";
  std::vector<uint8_t> packed = compress(text);
  auto plain = brotli_decompress(packed);
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(std::string(plain->begin(), plain->end()), text);

  // One byte short, so the decoder runs out of input before the stream ends. The next input has
  // the opposite fault: a complete stream with one byte left over.
  std::vector<uint8_t> truncated(packed.begin(), packed.end() - 1);
  std::vector<uint8_t> trailing = packed;
  trailing.push_back(0);
  const std::string garbage = "not brotli at all";
  EXPECT_FALSE(brotli_decompress(truncated));
  EXPECT_FALSE(brotli_decompress(trailing));
  EXPECT_FALSE(brotli_decompress(
      std::span(reinterpret_cast<const uint8_t*>(garbage.data()), garbage.size())));
  EXPECT_FALSE(brotli_decompress({}));
}

}  // namespace
}  // namespace talmo
