// The `plugins.updater` and `plugins.deep-link` configuration sections. Both
// readers see the same JSON value; an accepted updater section holds only
// https endpoints unless insecure transport is allowed.

#include "bridge/json.h"
#include "fuzz/fuzz_support.h"
#include "plugins/deep_link_config.h"
#include "plugins/updater_config.h"

using namespace talmo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto section = read_json(fuzz::as_text(data, size));
  if (!section) return 0;
  if (auto updater = parse_updater_config(*section)) {
    if (!updater->dangerous_insecure_transport_protocol)
      for (const Url& endpoint : updater->endpoints) TALMO_FUZZ_CHECK(endpoint.scheme() == "https");
  }
  if (auto deep_link = parse_deep_link_config(*section); deep_link && *deep_link) {
    for (const auto& protocol : (*deep_link)->desktop)
      for (const auto& scheme : protocol.schemes) TALMO_FUZZ_CHECK(!scheme.empty());
  }
  return 0;
}
