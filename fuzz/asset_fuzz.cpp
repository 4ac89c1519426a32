// A request path for the app-local scheme, looked up in the build's asset
// table (with a content-security policy, so pages get their header), and the
// same bytes given to the content sniffer.

#include <span>

#include "base/sniff.h"
#include "config/shell_config.h"
#include "fuzz/fuzz_support.h"
#include "host/asset_lookup.h"

using namespace talmo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view path = fuzz::as_text(data, size);
  static const SecuritySettings security = [] {
    SecuritySettings s;
    s.csp = "default-src 'self'; script-src 'self'";
    return s;
  }();
  auto found = lookup_asset(compiled_assets(), path, &security);
  // Every unknown path falls back to the index page, which the table holds.
  TALMO_FUZZ_CHECK(found);
  TALMO_FUZZ_CHECK(!found->content_type.empty());

  auto type = sniff_content_type(std::span<const uint8_t>(data, size));
  if (type) TALMO_FUZZ_CHECK(!type->empty());
  return 0;
}
