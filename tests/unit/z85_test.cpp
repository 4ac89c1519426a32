/*
 * Checks the Z85 text encoding with a known pair, a round trip and malformed input, then two
 * neighbours: invoke keys, which must decode as Z85, and the random source.
 */
#include "base/z85.h"

#include <gtest/gtest.h>

#include <set>

#include "app/invoke_key.h"
#include "base/entropy.h"

namespace talmo {
namespace {

TEST(Z85, KnownVectorBothWays) {
  const std::vector<uint8_t> bytes = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(z85_encode(bytes).value(), "HelloWorld");
  EXPECT_EQ(z85_decode("HelloWorld").value(), bytes);
  EXPECT_EQ(z85_encode(std::vector<uint8_t>{}).value(), "");
}

TEST(Z85, RoundTripsEveryByteValue) {
  std::vector<uint8_t> bytes(256);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
  // Adds the largest and the smallest group. Every 4 bytes become 5 characters, so these 8 bytes
  // are the last 10: "%nSc0" and "00000".
  bytes.insert(bytes.end(), {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0});
  auto text = z85_encode(bytes);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->substr(text->size() - 10), "%nSc000000");
  EXPECT_EQ(z85_decode(*text).value(), bytes);
}

TEST(Z85, RejectsBadInput) {
  EXPECT_FALSE(z85_encode(std::vector<uint8_t>{1, 2, 3}));
  EXPECT_FALSE(z85_decode("Hello1"));  // not a multiple of 5
  EXPECT_FALSE(z85_decode("Hel\"o"));  // outside the alphabet
  EXPECT_FALSE(z85_decode("Hel~o"));
  EXPECT_FALSE(z85_decode("%nSc1"));  // above 2^32 - 1
  // The explicit length keeps the zero byte and what follows it in the string.
  EXPECT_FALSE(z85_decode(std::string("Hel\0o", 5)));
}

TEST(InvokeKey, TwentyZ85CharactersAndFreshEachTime) {
  const std::string alphabet =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
  std::set<std::string> keys;
  for (int i = 0; i < 8; ++i) {
    auto key = make_invoke_key();
    ASSERT_TRUE(key) << key.error().message;
    ASSERT_EQ(key->size(), 20u);
    EXPECT_EQ(key->find_first_not_of(alphabet), std::string::npos) << *key;
    // 20 characters are 4 groups of 5, which decode to 4 * 4 = 16 bytes.
    EXPECT_EQ(z85_decode(*key)->size(), 16u);
    keys.insert(*key);
  }
  EXPECT_EQ(keys.size(), 8u);
}

TEST(Entropy, FillsTheWholeBuffer) {
  std::vector<uint8_t> buffer(1 << 20, 0);
  ASSERT_TRUE(fill_random(buffer));
  size_t zeros = 0;
  for (uint8_t b : buffer) zeros += b == 0;
  // The limit is 8192 zeros where about 4096 are expected, so chance alone will practically never
  // reach it.
  EXPECT_LT(zeros, buffer.size() / 128);  // ~1/256 expected; an unfilled tail would show
}

}  // namespace
}  // namespace talmo
