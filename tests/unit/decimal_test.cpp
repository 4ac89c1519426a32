/*
 * Checks parse_decimal_u32 on a table of texts: digits alone are accepted, leading zeros included,
 * up to 4294967295. Signs, spaces, a hex prefix, empty text and larger numbers, even one past 64
 * bits, give no value.
 */
#include "base/decimal.h"

#include <gtest/gtest.h>

namespace talmo {
namespace {

TEST(Decimal, DigitsOnlyWithin32Bits) {
  struct Case {
    const char* text;
    std::optional<uint32_t> value;
  };
  const Case cases[] = {
      {"0", 0u},
      {"007", 7u},
      {"4294967295", 4294967295u},
      {"4294967296", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+1", std::nullopt},
      {"-1", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1a", std::nullopt},
      {"0x1", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_decimal_u32(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace talmo
