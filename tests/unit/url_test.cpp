/*
 * Tests URL handling from the bottom up: percent-decoding and UTF-8 repair on plain strings, then
 * origins, single components, relative resolution and very long input on parsed URLs. Parsing
 * yields a result that may hold an error, so the tests assert success before they read any
 * component. Expected values are written out by hand, mostly in tables whose rows are named by
 * their input.
 */
#include "base/url.h"

#include <gtest/gtest.h>

#include <string>

namespace talmo {
namespace {

// U+FFFD, the replacement character, in its three UTF-8 bytes.
const std::string kReplacement = "\xEF\xBF\xBD";

TEST(UrlHelpers, PercentDecodingAndLossyUtf8) {
  struct Case {
    std::string input, decoded, lossy;
  };
  // One replacement covers the longest start of a character that could still have been valid. E2
  // 82 is such a start and gives one; 80 may not follow E0, so E0 80 gives two. In "%%41" the
  // first % has no two hex digits after it and stays, then %41 becomes A.
  const Case cases[] = {
      {"%41%62c", "Abc", "Abc"},
      {"%4", "%4", "%4"},  // malformed escapes stay as they are
      {"%zz%", "%zz%", "%zz%"},
      {"%%41", "%A", "%A"},
      {"%C3%A9", "\xC3\xA9", "\xC3\xA9"},
      {"%FF", "\xFF", kReplacement},
      {"%E2%82", "\xE2\x82", kReplacement},  // truncated sequence: one replacement
      {"%E2%82x", "\xE2\x82x", kReplacement + "x"},
      {"%E0%80", "\xE0\x80", kReplacement + kReplacement},                        // overlong
      {"%ED%A0%80", "\xED\xA0\x80", kReplacement + kReplacement + kReplacement},  // surrogate
      {"%F0%9F%98%80", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"%F4%90%80%80", "\xF4\x90\x80\x80",
       kReplacement + kReplacement + kReplacement + kReplacement},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(percent_decode(c.input), c.decoded) << c.input;
    EXPECT_EQ(percent_decode_utf8_lossy(c.input), c.lossy) << c.input;
    // Repairing the decoded bytes must give the same text as the combined function.
    EXPECT_EQ(utf8_lossy(c.decoded), c.lossy) << c.input;
  }
}

TEST(UrlOrigin, TupleForWebSchemesNullOtherwise) {
  // A blob: URL takes the origin of the URL inside it, so the result depends on that inner scheme.
  // Hosts are lowercased and a default port such as 443 for https is dropped.
  const std::pair<const char*, const char*> cases[] = {
      {"https://app.talmo.com/a?b#c", "https://app.talmo.com"},
      {"https://App.Talmo.com:443/", "https://app.talmo.com"},
      {"http://localhost:3000/", "http://localhost:3000"},
      {"ws://[::1]:9000/", "ws://[::1]:9000"},
      {"ftp://user:pw@host/", "ftp://host"},
      {"blob:https://app.talmo.com/3f1c", "https://app.talmo.com"},
      {"blob:talmo://open/x", "null"},
      {"talmo://open/x", "null"},
      {"app://localhost/index.html", "null"},
      {"file:///tmp/x", "null"},
      {"data:text/html,hi", "null"},
  };
  for (const auto& [input, origin] : cases) {
    auto url = Url::parse(input);
    ASSERT_TRUE(url) << input;
    EXPECT_EQ(url->origin(), origin) << input;
  }
}

TEST(Url, ComponentsTellNullFromEmpty) {
  auto link = Url::parse("talmo://open/x?y=1");
  ASSERT_TRUE(link);
  EXPECT_EQ(link->scheme(), "talmo");
  EXPECT_FALSE(link->is_special());
  EXPECT_TRUE(link->has_host());
  EXPECT_EQ(link->hostname(), "open");
  EXPECT_EQ(link->pathname(), "/x");
  EXPECT_EQ(link->query(), "y=1");
  EXPECT_EQ(link->fragment(), std::nullopt);

  // Both delimiters are present with nothing after them. query() and fragment() then hold an empty
  // text, unlike the missing fragment above, while search() and hash() leave out the bare ? and #.
  auto empty = Url::parse("https://h:8443/?#");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->port(), 8443);
  EXPECT_EQ(empty->host(), "h:8443");
  EXPECT_EQ(empty->query(), "");
  EXPECT_EQ(empty->fragment(), "");
  EXPECT_EQ(empty->search(), "");
  EXPECT_EQ(empty->hash(), "");

  auto opaque = Url::parse("mailto:a@b.c?subject=x");
  ASSERT_TRUE(opaque);
  EXPECT_TRUE(opaque->has_opaque_path());
  EXPECT_FALSE(opaque->has_host());
  EXPECT_EQ(opaque->pathname(), "a@b.c");

  // index.html is dropped from the base path, ".." removes sub, and b is added to /dir/.
  auto relative = Url::parse("../b?q", "app://localhost/dir/sub/index.html");
  ASSERT_TRUE(relative);
  EXPECT_EQ(relative->href(), "app://localhost/dir/b?q");
  EXPECT_FALSE(Url::parse("x", "not a url"));
  EXPECT_FALSE(Url::parse("x"));
}

// Invalid UTF-8 becomes U+FFFD before tabs and newlines are removed, so a
// tab cannot join two stray bytes into a valid character.
TEST(Url, InvalidUtf8IsReplacedBeforeTabsAreRemoved) {
  auto url = Url::parse("https://a.com/\xC3\t\xA9?\xFF#\xFE");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->href(), "https://a.com/%EF%BF%BD%EF%BF%BD?%EF%BF%BD#%EF%BF%BD");
  // In a host the replacement character is not allowed, so the parse fails instead of repairing
  // the text.
  EXPECT_FALSE(Url::parse("https://\xFF.com/"));
}

TEST(Url, LongInputsStayBounded) {
  // Port digits must not wrap around into a valid port.
  EXPECT_FALSE(Url::parse("http://h:1" + std::string(40, '0') + "80/"));
  auto zeros = Url::parse("http://h:" + std::string(10000, '0') + "80/");
  ASSERT_TRUE(zeros);
  // Leading zeros do not count, so the port is 80, and as the default for http it is reported as
  // absent.
  EXPECT_EQ(zeros->port(), std::nullopt);

  std::string deep = "https://h/";
  // Each "a/../" cancels itself, so ten thousand of them must leave just the final x.
  for (int i = 0; i < 10000; ++i) deep += "a/../";
  auto flat = Url::parse(deep + "x");
  ASSERT_TRUE(flat);
  EXPECT_EQ(flat->pathname(), "/x");

  // IPv4 numbers far beyond 32 bits are refused, not truncated.
  EXPECT_FALSE(Url::parse("http://0x1" + std::string(30, '0') + "/"));
  // With two parts the last one fills the remaining 24 bits, so it has a bound of its own.
  EXPECT_FALSE(Url::parse("http://1." + std::string(30, '9') + "/"));
}

}  // namespace
}  // namespace talmo
