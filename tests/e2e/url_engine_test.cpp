// Holds our URL parser against the web engine's own `new URL(input, base)`:
// the shell judges page URLs with one and the engine loads them with the
// other, so a disagreement is a place where the two could see different
// origins. Inputs: the conformance data plus generated mixes of schemes,
// hosts, address forms, escapes, dots, backslashes and non-ASCII text.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include "tests/e2e/support/host_process.h"

namespace talmo::e2e {
namespace {

// Builds one list of inputs, each with an optional base, and runs it through two parsers: the
// host's `url-parse` operation and a script in the page. Both answers come back as arrays in the
// order of that list, so an index stands for the same case in all three and neither side may drop
// or reorder an entry. Pairs that differ are looked up in the table of deviations, and one not
// found there fails the test. No case carries an expected result: only agreement counts.
struct Case {
  std::string input;
  std::optional<std::string> base;
};

// A row excuses one exact input and base, not a class of URLs, so another input that trips over
// the same engine rule needs a row of its own.
struct KnownDeviation {
  const char* input;
  const char* base;  // null: no base
  const char* reason;
};

// Where the engine (WebKitGTK 2.50) differs from the URL Standard and its
// conformance data, which our parser follows. All but the Bidi hosts concern
// non-special schemes, as app: and ipc: are.
const KnownDeviation kKnownDeviations[] = {
    {"https://1.\u064a/", nullptr,
     "the engine's ICU binds a digit-only label by the Bidi rule when another label is "
     "right-to-left; current UTS #46 judges each label by its own direction"},
    {"non-special:opaque  ?hi", nullptr,
     "an opaque path's trailing spaces before a query are stripped; the engine keeps them and "
     "encodes the last one as %20"},
    {"non-special:opaque  #hi", nullptr, "the same rule before a fragment"},
    {"a+b-c.d://\\\u00fc:\u00df@[::1]:443?a\tb#", nullptr,
     "with credentials and an empty path the engine gives a non-special URL the path \"/\" "
     "(\"sc://u@h?q\" becomes \"sc://u@h/?q\"); without credentials it does not"},
    {"\\\\x\\y", "sc://h/p/q",
     "against a non-special base the engine reads leading backslashes as \"//\" and so as an "
     "authority (\"x\\y\", which fails); backslashes are ordinary path characters there"},
    {"..\\..", "sc://h/p/q",
     "the engine splits dot segments of non-special paths at backslashes; \"..\\..\" is one "
     "segment, not two"},
};

// Takes just the input and base of each entry. The results the data expects are not read, as the
// engine's answer is what ours is compared with.
std::vector<Case> conformance_cases() {
  std::ifstream file(TALMO_TEST_DATA_DIR "/url/urltestdata.json");
  std::stringstream text;
  text << file.rdbuf();
  std::vector<Case> cases;
  for (const auto& entry : json::parse(text.str())) {
    if (!entry.is_object()) continue;
    Case c{entry.at("input").get<std::string>(), std::nullopt};
    if (entry.at("base").is_string()) c.base = entry.at("base").get<std::string>();
    cases.push_back(std::move(c));
  }
  return cases;
}

// Yields 479 cases: 320 random mixes without a base, 18 relative references against each of 8
// bases (144), and 15 internationalised hosts. A mix takes one piece from each list in URL order,
// so many are malformed; the two parsers must agree on those failures as well.
std::vector<Case> generated_cases() {
  const std::vector<std::string> schemes = {"http",       "https",  "ws",   "wss",    "ftp",
                                            "file",       "foo",    "HTTP", "hTtPs",  "data",
                                            "javascript", "mailto", "sc",   "a+b-c.d"};
  const std::vector<std::string> joins = {"://", ":", ":/", ":\\\\", ":///", "://\\", ":\\/"};
  const std::vector<std::string> userinfo = {
      "", "", "", "user@", "user:pass@", "u%40:p@", ":@", "a b:c@", "\u00fc:\u00df@", "@@"};
  const std::vector<std::string> hosts = {"example.com",
                                          "EXAMPLE.COM.",
                                          "xn--nxasmq6b",
                                          "b\u00fccher.de",
                                          "fa\u00df.de",
                                          "\uff25\uff38\uff21\uff2d\uff30\uff2c\uff25.com",
                                          "127.0.0.1",
                                          "0x7f.0.0.1",
                                          "0177.1",
                                          "2130706433",
                                          "4294967295",
                                          "4294967296",
                                          "1.2.3.4.5",
                                          "1.2.3.08",
                                          "09.1",
                                          "0x",
                                          "1.2.3.4.",
                                          "[::1]",
                                          "[1:2:3:4:5:6:7:8]",
                                          "[::ffff:1.2.3.4]",
                                          "[1::2::3]",
                                          "[::1.2.3]",
                                          "[0:0::0:1]",
                                          "[v1.x]",
                                          "%41.com",
                                          "ex%2ample.com",
                                          "a..b",
                                          "..",
                                          "",
                                          "exa mple.com",
                                          "ex\\ample.com",
                                          "a<b",
                                          "%zz",
                                          "\u00ad.com",
                                          "xn--a.com",
                                          "\u00df.de",
                                          "EXA%4Dple.com"};
  // 65535 is the highest port, 65536 one too many; 80 and 443 vanish from the href where they are
  // the scheme's default. The repeated empty strings leave the port out in 3 of 11 draws.
  const std::vector<std::string> ports = {"",   "",       "",       ":",   ":80", ":443",
                                          ":0", ":65535", ":65536", ":8a", ":021"};
  // %2e counts as a dot, so /a/%2e./b becomes /b. The last two paths hold Windows drive letters,
  // which `..` cannot remove in a file URL: /C:/x/../.. ends as /C:/ there and as / under http.
  const std::vector<std::string> paths = {"",      "/",         "/a/./b/../c", "/%2e%2E/x",  "/./",
                                          "/..",   "\\a\\b",    "/\u00fc",     "/a b",       "//x",
                                          "/%7e~", "/a/%2e./b", "/c|/d",       "/C:/x/../.."};
  const std::vector<std::string> queries = {"",        "",       "?",    "?a=b c",
                                            "?\u00fc", "?'\"<>", "?%zz", "?a\tb"};
  const std::vector<std::string> fragments = {"", "", "#", "#x y", "#\u00fc", "#`<>", "#%"};

  // A fixed seed keeps every run comparing the same inputs.
  std::mt19937 rng(20241214);
  // Indexes with the raw generator output. Changing the length of a list changes which pieces are
  // drawn, so a row in kKnownDeviations that stems from a random mix can lose its case, and new
  // disagreements can appear.
  auto pick = [&](const std::vector<std::string>& list) -> const std::string& {
    return list[rng() % list.size()];
  };
  std::vector<Case> cases;
  for (int i = 0; i < 320; ++i)
    cases.push_back({pick(schemes) + pick(joins) + pick(userinfo) + pick(hosts) + pick(ports) +
                         pick(paths) + pick(queries) + pick(fragments),
                     std::nullopt});

  const std::vector<std::string> relatives = {
      "../x",     "//h/p",   "?q",         "#f",   "\\\\x\\y", "",
      " \t x ",   "/..//a",  "..\\..",     "C|/a", "file:x",   "http:x",
      "https:/x", "./%2e/y", "//[::1]:0/", "///x", "sc:",      "?\u00fc#\u00fc"};
  // about:blank and the data URL have opaque paths, so an input without a scheme resolves against
  // them only if it is a bare fragment such as #f. The last base does not parse, which makes even
  // absolute inputs fail.
  const std::vector<std::string> bases = {
      "http://example.com/a/b?c#d", "file:///C:/dir/file", "sc://h/p/q",          "about:blank",
      "data:text/plain,x",          "http://[::1]:8080/",  "file://host/share/x", "not a url"};
  for (const auto& relative : relatives)
    for (const auto& base : bases) cases.push_back({relative, base});

  // Hosts where UTS #46 as URLs use it and IDNA2008 part ways: joiners,
  // hyphens, long labels, the Bidi rule, symbols.
  const std::vector<std::string> idna_hosts = {"a\u2020--",
                                               std::string(63, 'a') + "\u2020",
                                               "\u0dc1\u0dca\u200d\u0dbb\u0dd3",
                                               "\u0646\u0627\u0645\u0647\u200c\u0627\u06cc",
                                               "a\u200db",
                                               "-\u00fc-",
                                               "ab--\u00fc",
                                               "a..\u00fc",
                                               "0a.\u05d0",
                                               "1.\u064a",
                                               "a.\u05d0",
                                               "\u03b2\u03cc\u03bb\u03bf\u03c2",
                                               "\u2603",
                                               "xn--a",
                                               "\u0300a"};
  for (const auto& host : idna_hosts) cases.push_back({"https://" + host + "/", std::nullopt});
  return cases;
}

std::string describe(const json& result) {
  return result.is_null() ? "failure" : result.get<std::string>();
}

// Compares whole strings by content. A row without a base matches only a case without one, so the
// same input against a base is still reported.
const KnownDeviation* known(const Case& c) {
  for (const auto& d : kKnownDeviations)
    if (c.input == d.input && (d.base ? c.base == d.base : !c.base)) return &d;
  return nullptr;
}

TEST(UrlEngine, ParserAgreesWithTheWebEngine) {
  std::vector<Case> cases = conformance_cases();
  ASSERT_FALSE(cases.empty()) << "missing urltestdata.json";
  for (auto& c : generated_cases()) cases.push_back(std::move(c));

  json list = json::array();
  // Every case becomes an array [input, base], with null for no base, the shape that the script
  // below takes apart.
  for (const auto& c : cases) list.push_back({c.input, c.base ? json(*c.base) : json(nullptr)});

  HostProcess host(showing("local.html"));
  ASSERT_TRUE(host.wait_event("ready"));
  json ours = host.call({{"op", "url-parse"}, {"cases", list}});
  // JSON text is also a valid JavaScript literal, so the list is pasted into the script as it is.
  // The one-argument call matters: a null passed as base would be turned into the string "null"
  // and fail. An exception becomes null, the mark for failure that `describe` reads.
  json engine = host.eval("const cases = " + list.dump() + R"(;
    return cases.map(([input, base]) => {
      try { return (base === null ? new URL(input) : new URL(input, base)).href; }
      catch (e) { return null; }
    });)");
  ASSERT_EQ(ours.size(), cases.size());
  ASSERT_EQ(engine.size(), cases.size());

  int disagreements = 0, explained = 0;
  for (size_t i = 0; i < cases.size(); ++i) {
    // Two equal strings agree, and so do two failures, as both are null.
    if (ours[i] == engine[i]) continue;
    ++disagreements;
    const Case& c = cases[i];
    std::string line = json(c.input).dump() + (c.base ? " against " + json(*c.base).dump() : "") +
                       ": ours " + describe(ours[i]) + ", engine " + describe(engine[i]);
    if (const KnownDeviation* d = known(c)) {
      ++explained;
      std::printf("known engine deviation: %s (%s)\n", line.c_str(), d->reason);
    } else {
      // Does not stop the test, so one run lists all unexplained disagreements.
      ADD_FAILURE() << line;
    }
  }
  std::printf("compared %zu inputs: %d disagreements, %d of them known engine deviations\n",
              cases.size(), disagreements, explained);
  host.call({{"op", "quit"}});
  EXPECT_EQ(host.wait_exit().code, 0);
}

}  // namespace
}  // namespace talmo::e2e
