// Domain hosts to ASCII as URLs ask for it: UTS #46 nontransitional
// processing with CheckBidi (per label) and CheckJoiners on, CheckHyphens
// and VerifyDnsLength off. Cases from the examples of UTS #46 and the URL
// Standard's host parsing.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/url_host.h"

namespace talmo {
namespace {

struct HostCase {
  std::string input;
  std::optional<std::string> ascii;  // nullopt: the host fails to parse
  const char* why;
};

const std::string kLabel63(63, 'a');

const HostCase kCases[] = {
    // Nontransitional: deviation characters are kept, not mapped away.
    {"fa\u00df.de", "xn--fa-hia.de", "sharp s kept"},
    {"\u03b2\u03cc\u03bb\u03bf\u03c2", "xn--nxasmm1c", "final sigma kept"},
    {"\u0dc1\u0dca\u200d\u0dbb\u0dd3", "xn--10cl1a0b660p", "ZWJ after a virama kept"},
    {"\u0646\u0627\u0645\u0647\u200c\u0627\u06cc", "xn--mgba3gch31f060k",
     "ZWNJ in joining context kept"},
    // CheckJoiners: a joiner outside its context fails.
    {"a\u200db", std::nullopt, "ZWJ without a virama"},
    {"a\u200cb", std::nullopt, "ZWNJ without context"},
    // CheckHyphens off: hyphens anywhere are fine.
    {"a\u2020--", "xn--a---kp0a", "trailing hyphens"},
    {"-\u00fc-", "xn-----xka", "leading and trailing hyphens"},
    {"ab--\u00fc", "xn--ab---3ra", "hyphens in the third and fourth place"},
    // VerifyDnsLength off: long and empty labels are fine.
    {kLabel63 + "\u2020", "xn--" + kLabel63 + "-6963b", "a 64-code-point label"},
    {"a..\u00fc", "a..xn--tda", "an empty label"},
    // CheckBidi: in a domain with a right-to-left label, each label is bound
    // by the rule of its own direction.
    {"a.\u05d0", "a.xn--4db", "a Hebrew label beside a Latin one"},
    {"0a.\u05d0", std::nullopt, "a left-to-right label starting with a digit beside a Hebrew one"},
    {"a1.\u05d0", "a1.xn--4db", "a left-to-right label ending in a digit"},
    {"1.\u064a", "1.xn--mhb", "a digit-only label before an Arabic one"},
    {"\u064a.", "xn--mhb.", "an Arabic label before the empty root label"},
    {"\u064a.1", std::nullopt, "ends in a number that is no IPv4 address"},
    {"xn--mhb.1", std::nullopt, "the same with the Arabic label in ACE form"},
    {"1.\u064aa", std::nullopt, "a right-to-left label ending in a left-to-right letter"},
    {"a.xn--a-yoc", std::nullopt, "the same label in ACE form"},
    {"\u05d01\u0660", std::nullopt, "European and Arabic digits in one right-to-left label"},
    {"\u0660\u05d0", std::nullopt, "a right-to-left label starting with a digit"},
    // Mapping: case, width, full stops; valid UTS #46 symbols IDNA2008 refuses.
    {"\uff25\uff38\uff21\uff2d\uff30\uff2c\uff25.com", "example.com", "full-width letters"},
    {"a\u3002b\uff0ec\uff61d", "a.b.c.d", "ideographic and full-width full stops"},
    {"\u2603", "xn--n3h", "a snowman"},
    {"\U0001f4a9", "xn--ls8h", "an emoji"},
    {"XN--LS8H", "xn--ls8h", "an ACE label is checked and lower-cased"},
    {"B%C3%BCcher.de", "xn--bcher-kva.de", "percent-encoded UTF-8"},
    // Failures.
    {"xn--", std::nullopt, "an empty ACE label"},
    {"xn--a", std::nullopt, "an ACE label that does not decode"},
    {"\u00df.xn--a", std::nullopt, "one bad ACE label fails the domain"},
    {"\u0300a", std::nullopt, "a leading combining mark"},
    {"\u00ad", std::nullopt, "a host that maps to nothing"},
    {"\ufffd.com", std::nullopt, "the replacement character"},
    {"a%00b", std::nullopt, "a forbidden domain code point"},
};

TEST(Idna, HostsFollowUts46AsUrlsAskForIt) {
  for (const HostCase& c : kCases) {
    auto host = parse_url_host(c.input, false);
    if (c.ascii) {
      ASSERT_TRUE(host) << c.why << ": " << host.error().message;
      EXPECT_EQ(*host, *c.ascii) << c.why;
    } else {
      EXPECT_FALSE(host) << c.why << ": parsed as " << *host;
    }
  }
}

}  // namespace
}  // namespace talmo
