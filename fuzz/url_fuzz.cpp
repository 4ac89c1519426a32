// The URL parser, alone and against a base: "<input>" or "<base>\n<input>".
// A parsed URL's parts lie inside its serialisation, and the serialisation
// parses back to itself.

#include "base/url.h"
#include "fuzz/fuzz_support.h"

using namespace talmo;

namespace {

void check_parts(const Url& url) {
  const std::string& href = url.href();
  for (std::string_view part : {url.scheme(), url.username(), url.password(), url.host(),
                                url.hostname(), url.pathname(), url.search(), url.hash()}) {
    // Pointers are compared, not text, so a part copied out of href fails even when its characters
    // match. Empty parts are exempt, since an empty view may point anywhere.
    TALMO_FUZZ_CHECK(part.empty() || (part.data() >= href.data() &&
                                      part.data() + part.size() <= href.data() + href.size()));
  }
  TALMO_FUZZ_CHECK(!url.scheme().empty());
  TALMO_FUZZ_CHECK(href.starts_with(url.protocol()));
  (void)url.origin();
  (void)url.port();
  // No base is given here: href must be absolute by itself, even when the URL came from a relative
  // input.
  auto again = Url::parse(href);
  TALMO_FUZZ_CHECK(again);
  TALMO_FUZZ_CHECK(again->href() == href);
  TALMO_FUZZ_CHECK(again->pathname() == url.pathname() && again->host() == url.host() &&
                   again->search() == url.search() && again->hash() == url.hash());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = fuzz::as_text(data, size);
  if (auto url = Url::parse(text)) check_parts(*url);

  // The text before the first newline becomes the base, and all that follows it, later newlines
  // included, is the input.
  size_t newline = text.find('\n');
  if (newline != text.npos) {
    auto base = Url::parse(text.substr(0, newline));
    if (base) {
      if (auto url = Url::parse(text.substr(newline + 1), &*base)) check_parts(*url);
    }
  }
  (void)percent_decode_utf8_lossy(text);
  std::string lossy = utf8_lossy(text);
  // Replacing bad bytes must leave nothing that a second pass would change again.
  TALMO_FUZZ_CHECK(utf8_lossy(lossy) == lossy);
  return 0;
}
