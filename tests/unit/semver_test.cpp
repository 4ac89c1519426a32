/*
 * Checks that Semver::parse accepts strict three-part versions and refuses near misses, that
 * to_string gives the same text back, and that comparison follows version precedence.
 */
#include "base/semver.h"

#include <gtest/gtest.h>

namespace talmo {

TEST(Semver, ParsesAndPrintsBack) {
  // The last text uses 18446744073709551615, the largest 64-bit value; the refusal test has the
  // same number plus one. A leading zero is kept in build metadata such as 0017 but refused in a
  // pre-release such as 01.
  for (const char* text : {"0.8.0", "10.20.30", "1.2.3-alpha.1", "1.0.0-0.3.7+build.0017",
                           "1.0.0-x-y.z--", "18446744073709551615.0.0"}) {
    auto v = Semver::parse(text);
    ASSERT_TRUE(v) << text << ": " << v.error().message;
    EXPECT_EQ(v->to_string(), text);
  }
  auto v = Semver::parse("1.2.3-rc.1+b.7");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 1u);
  EXPECT_EQ(v->minor, 2u);
  EXPECT_EQ(v->patch, 3u);
  EXPECT_EQ(v->pre, (std::vector<std::string>{"rc", "1"}));
  EXPECT_EQ(v->build, (std::vector<std::string>{"b", "7"}));
}

TEST(Semver, RefusesMalformedText) {
  for (const char* text : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.03", "1.2.3-",
                           "1.2.3+", "1.2.3-01", "1.2.3-a..b", "1.2.3-a_b", "1.2.3+a+b", "v1.2.3",
                           "1.2.3 ", " 1.2.3", "1..3", "1.2.-3", "18446744073709551616.0.0"}) {
    EXPECT_FALSE(Semver::parse(text)) << '"' << text << '"';
  }
}

TEST(Semver, OrdersByPrecedence) {
  // Strictly ascending; numeric identifiers compare as numbers and sort
  // before alphanumeric ones, and a release follows its pre-releases.
  const char* chain[] = {
      "0.8.0",      "0.8.1",        "0.9.0",         "0.10.0",        "1.0.0-0",
      "1.0.0-2",    "1.0.0-10",     "1.0.0-alpha",   "1.0.0-alpha.1", "1.0.0-alpha.beta",
      "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",    "1.0.0",
      "1.0.1",      "2.0.0"};
  for (size_t i = 0; i < std::size(chain); ++i) {
    // Each pair is compared both ways and each version with itself, so the operator must agree
    // with the index order for less, equal and greater.
    for (size_t j = 0; j < std::size(chain); ++j) {
      const auto a = Semver::parse(chain[i]).value(), b = Semver::parse(chain[j]).value();
      EXPECT_EQ(a <=> b, i <=> j) << chain[i] << " vs " << chain[j];
    }
  }
  EXPECT_EQ(Semver::parse("0.8.0").value(), (Semver{0, 8, 0, {}, {}}));
  // Build metadata takes no part in equality.
  EXPECT_EQ(Semver::parse("1.0.0+a").value(), Semver::parse("1.0.0+b.2").value());
}

}  // namespace talmo
