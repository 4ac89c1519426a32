/*
 * Follows asset requests from URL to response: status, headers, content type, body and
 * Content-Security-Policy. The compiled table is compared with the fallback page read from the
 * source tree, with the service origin written in the way the build does it. AssetFixture replaces
 * that table with a small one compressed in memory, some entries damaged on purpose, to pin the
 * lookup order and the error answer. The policy tests use one-page inputs and read the generated
 * nonces back out of the page to predict the header.
 */
#include "host/asset_handler.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "config/app_scheme.h"
#include "host/asset_lookup.h"
#include "host/csp.h"

namespace talmo {
namespace {

std::string text_of(const platform::ResponseBody& body) {
  return std::string(platform::body_text(body));
}

std::vector<uint8_t> compress(std::string_view data) {
  // The buffer starts at the encoder's worst-case size. `size` goes in as that capacity and comes
  // back as the length written, which the resize below trims to.
  std::vector<uint8_t> out(BrotliEncoderMaxCompressedSize(data.size()));
  size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                                    reinterpret_cast<const uint8_t*>(data.data()), &size,
                                    out.data()));
  out.resize(size);
  return out;
}

// The fallback page as the build should have embedded it for the test origin.
std::string expected_fallback_page() {
  std::ifstream in(std::string(TALMO_SOURCE_DIR) + "/dummy-dist/index.html", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  std::string page = text.str();
  const std::string token = "__SERVICE_ORIGIN__";
  // Replaces the first occurrence only. If the file cannot be read, page is empty, find() gives
  // npos and replace() throws std::out_of_range, which fails the calling test.
  page.replace(page.find(token), token.size(), TALMO_TEST_SERVICE_ORIGIN);
  return page;
}

TEST(AssetHandler, CompiledFallbackPageAnswersEveryAppLocalPath) {
  const std::string page = expected_fallback_page();
  // Makes sure the replaced token was the one in the redirect script. The macro must be a string
  // literal, since it is joined to its neighbours at compile time.
  ASSERT_NE(page.find("window.location.href = \"" TALMO_TEST_SERVICE_ORIGIN "\""),
            std::string::npos);
  struct Case {
    std::string url;
    std::string content_type;
  };
  // The body is the same page in each case and only the type varies: /logo.svg keeps its image
  // type although the bytes are HTML. %69 is an encoded "i".
  const Case cases[] = {
      {"app://localhost", "text/html"},
      {"app://localhost/", "text/html"},
      {"app://localhost/index.html", "text/html"},
      {"app://localhost/index.html?x=1#top", "text/html"},
      {"app://localhost/index.html#a?b", "text/html"},
      {"app://localhost/%69ndex.html", "text/html"},
      {"app://localhost/about/", "text/html"},
      {"app://elsewhere/logo.svg", "text/html"},    // other host: path taken as empty
      {"app://localhost/nothing.js", "text/html"},  // bytes sniff as HTML
      {"app://localhost/logo.svg", "image/svg+xml"},
      {"app://localhost/x/y/?q", "text/html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    // Without security settings there is no policy to send, so the header must be absent rather
    // than empty.
    auto response = handle_asset_request(c.url, kAppOrigin, compiled_assets(), nullptr);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.headers.get("Content-Type"), c.content_type);
    EXPECT_EQ(response.headers.get("Access-Control-Allow-Origin"), std::string(kAppOrigin));
    EXPECT_FALSE(response.headers.contains("Content-Security-Policy"));
    EXPECT_EQ(text_of(response.body), page);
  }
}

std::string sha256_source(std::string_view body) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(body.data()), body.size(), digest);
  // 32 digest bytes encode to 44 characters plus a terminating NUL, which fits in 64. The returned
  // length leaves out the NUL.
  unsigned char b64[64];
  int n = EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), n) + "'";
}

// The build hashes the inline bodies as served (origin already written in),
// so a policy built from them admits exactly the page's own script and style.
TEST(AssetHandler, CompiledHashesMatchTheServedInlineBodies) {
  const Asset* index = compiled_assets().find("/index.html");
  ASSERT_NE(index, nullptr);
  const std::string page = expected_fallback_page();
  std::smatch script, style;
  // [\s\S] also matches line breaks, which "." does not, and the lazy *? stops at the first
  // closing tag. The capture has to be the exact body, whitespace included, or the hash differs.
  ASSERT_TRUE(std::regex_search(page, script, std::regex(R"(<script>([\s\S]*?)</script>)")));
  ASSERT_TRUE(std::regex_search(page, style, std::regex(R"(<style>([\s\S]*?)</style>)")));
  // Checked before the sets are built, because a set would swallow a duplicated hash.
  ASSERT_EQ(index->hashes.size(), 2u);
  std::set<std::pair<CspHash::Kind, std::string>> got,
      want = {{CspHash::Kind::Script, sha256_source(script[1].str())},
              {CspHash::Kind::Style, sha256_source(style[1].str())}};
  for (const CspHash& h : index->hashes) got.emplace(h.kind, std::string(h.source));
  EXPECT_EQ(got, want);
}

// A small front-end: lookup order, corrupt entries, typing and failures.
class AssetFixture : public ::testing::Test {
 protected:
  AssetFixture() {
    auto add = [&](std::string_view key, std::vector<uint8_t> data) {
      // Each buffer is held through a pointer, so growing data_ moves the pointers and leaves the
      // vectors where they are. Keys are views and here come from string literals.
      data_.push_back(std::make_unique<std::vector<uint8_t>>(std::move(data)));
      assets_.push_back({key, *data_.back(), {}});
    };
    add("/about.html", compress("<p>about</p>"));
    add("/about/index.html", compress("<p>about index</p>"));
    add("/docs/index.html", compress("<p>docs</p>"));
    // Lacks its last byte, so the stream never completes. The intact /broken.html beside it is
    // what a lookup of /broken should reach next.
    std::vector<uint8_t> truncated = compress("<p>broken page</p>");
    truncated.pop_back();
    add("/broken", truncated);
    add("/broken.html", compress("<p>intact</p>"));
    // A complete stream followed by one stray byte, which must count as corrupt as well.
    std::vector<uint8_t> trailing = compress("<p>tail</p>");
    trailing.push_back(0);
    add("/tail.html", trailing);
    add("/bad.html", compress("<p>\xff</p>"));
    add("/data.json", compress("{}"));
    add("/img.png", compress("\x89PNG\r\n\x1a\n...."));
    add("/index.html", compress("<!DOCTYPE html><p>home</p>"));
  }

  AssetTable table(bool with_index = true) const {
    return {std::span(assets_).first(assets_.size() - (with_index ? 0 : 1)), {}};
  }

  std::vector<std::unique_ptr<std::vector<uint8_t>>> data_;
  std::vector<Asset> assets_;
};

TEST_F(AssetFixture, LookupTriesPathThenHtmlThenIndexThenRootIndex) {
  struct Case {
    std::string_view path, body, type;
  };
  // /about has two candidates and the .html key wins over /about/index.html; /docs has just the
  // index key. /tail finds its .html entry corrupt, has no /tail/index.html and ends at the root
  // index.
  const Case cases[] = {
      {"/about", "<p>about</p>", "text/html"},
      {"/about/", "<p>about</p>", "text/html"},  // one trailing slash is cut
      {"/about/index", "<p>about index</p>", "text/html"},
      {"/docs", "<p>docs</p>", "text/html"},
      {"//docs", "<p>docs</p>", "text/html"},     // one leading slash is removed
      {"/broken", "<p>intact</p>", "text/html"},  // corrupt entry: next key
      {"/tail", "<!DOCTYPE html><p>home</p>", "text/html"},
      {"/bad.html", "<p>\xEF\xBF\xBD</p>", "text/html"},  // HTML read as lossy UTF-8
      {"/data.json", "{}", "application/json"},
      {"/img.png", "\x89PNG\r\n\x1a\n....", "image/png"},
      {"/img%2Epng", "\x89PNG\r\n\x1a\n....", "image/png"},
      {"/../index.html", "<!DOCTYPE html><p>home</p>", "text/html"},
      {"", "<!DOCTYPE html><p>home</p>", "text/html"},
  };
  const AssetTable t = table();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto found = lookup_asset(t, c.path);
    ASSERT_TRUE(found.ok()) << found.error().message;
    EXPECT_EQ(std::string(found->bytes.begin(), found->bytes.end()), c.body);
    EXPECT_EQ(found->content_type, c.type);
    EXPECT_FALSE(found->csp.has_value());
  }
}

TEST_F(AssetFixture, QueryAndFragmentAreCutAtTheFirstMark) {
  const AssetTable t = table();
  // The two marks come in both orders. Cutting at "?" alone would leave "/img.png#x" from the
  // second URL, which matches no key.
  for (std::string_view url : {"app://localhost/img.png?v=2#x", "app://localhost/img.png#x?y"}) {
    SCOPED_TRACE(url);
    auto response = handle_asset_request(std::string(url), kAppOrigin, t, nullptr);
    EXPECT_EQ(response.headers.get("Content-Type"), "image/png");
  }
}

TEST_F(AssetFixture, MissingAssetAnswers500WithThePath) {
  // The root index has to be missing here, since it would otherwise answer for any unknown path
  // and no lookup could fail.
  const AssetTable t = table(/*with_index=*/false);
  SecuritySettings security;
  security.headers.emplace().append("X-Frame-Options", "DENY");
  auto response =
      handle_asset_request("app://localhost/a%FFb/?q#f", "https://example.com", t, &security);
  EXPECT_EQ(response.status, 500);
  // %FF decodes to a byte that is not UTF-8 and is shown as U+FFFD. The outer slashes, the query
  // and the fragment do not appear in the message.
  EXPECT_EQ(text_of(response.body), "asset not found: a\uFFFDb");
  // Compared as an ordered list, so the configured header must come first, and an additional
  // header would fail the test too.
  const std::vector<Headers::Field> want = {{"X-Frame-Options", "DENY"},
                                            {"Access-Control-Allow-Origin", "https://example.com"},
                                            {"Content-Type", "text/plain"}};
  EXPECT_EQ(response.headers.fields(), want);

  auto empty = handle_asset_request("app://localhost", "null", t, nullptr);
  EXPECT_EQ(text_of(empty.body), "asset not found: index.html");
}

TEST(AssetCsp, NoncesAndHashesJoinThePolicy) {
  // The same placeholder appears twice, to show that each occurrence gets a nonce of its own.
  const std::string source =
      "<script nonce=\"__SHELL_SCRIPT_NONCE__\">a()</script>"
      "<script nonce=\"__SHELL_SCRIPT_NONCE__\">b()</script>";
  const auto data = compress(source);
  // These hashes belong to the whole table and those in `own` to the one page. The expected
  // style-src lists the table's hash before the page's.
  const CspHash every[] = {{CspHash::Kind::Style, "'sha256-S1'"}};
  const CspHash own[] = {{CspHash::Kind::Script, "'sha256-J1'"},
                         {CspHash::Kind::Style, "'sha256-S2'"}};
  const Asset assets[] = {{"/index.html", data, own}};
  const AssetTable t{assets, every};

  SecuritySettings security;
  security.csp = "default-src 'none'; img-src https: data:";
  auto response = handle_asset_request("app://localhost/", kAppOrigin, t, &security);
  ASSERT_EQ(response.status, 200);
  const std::string page = text_of(response.body);
  std::smatch m;
  // Matches the whole page, so nothing but the two nonces may have changed. The captures point
  // into `page`, which must outlive them.
  ASSERT_TRUE(std::regex_match(
      page, m,
      std::regex(
          R"re(<script nonce="(\d+)">a\(\)</script><script nonce="(\d+)">b\(\)</script>)re")));
  EXPECT_NE(m[1], m[2]);
  // The configured policy stays in front and the missing directives are appended. The page has no
  // style placeholder, so style-src gets hashes but no nonce.
  EXPECT_EQ(response.headers.get("Content-Security-Policy"),
            "default-src 'none'; img-src https: data:; script-src 'self' 'nonce-" + m[1].str() +
                "' 'nonce-" + m[2].str() +
                "' 'sha256-J1'; style-src 'self' 'sha256-S1' 'sha256-S2'");

  // Forbidding changes leaves both the policy and the page as they are.
  security.dangerous_disable_asset_csp_modification = true;
  auto kept = handle_asset_request("app://localhost/", kAppOrigin, t, &security);
  EXPECT_EQ(text_of(kept.body), source);
  EXPECT_EQ(kept.headers.get("Content-Security-Policy"),
            "default-src 'none'; img-src https: data:");
}

TEST(AssetCsp, ExistingDirectivesAreExtendedNotDuplicated) {
  std::string page = "<style nonce=\"__SHELL_STYLE_NONCE__\"></style>";
  const CspHash own[] = {{CspHash::Kind::Script, "'sha256-J'"}};
  // The page is edited in place, which is why the nonce can be read from it afterwards. Directive
  // names match in any case and come out in lower case, empty parts vanish, and the second
  // script-src is ignored. 'self' is added to style-src but not repeated in script-src.
  auto header =
      csp_for_page(page, "  Script-Src 'self'  https: ;; style-src 'unsafe-inline';script-src x",
                   {}, own, false);
  ASSERT_TRUE(header.ok());
  std::smatch m;
  ASSERT_TRUE(std::regex_match(page, m, std::regex(R"re(<style nonce="(\d+)"></style>)re")));
  EXPECT_EQ(*header,
            "script-src 'self' https: 'sha256-J'; style-src 'unsafe-inline' 'self' 'nonce-" +
                m[1].str() + "'");
}

}  // namespace
}  // namespace talmo
