/*
 * Turns a request path into bytes ready to serve. The path is normalised, table keys are tried
 * until one decompresses, and HTML then passes through csp_for_page, which may edit the text. That
 * is why the page is written back before the content type is chosen.
 */
#include "host/asset_lookup.h"

#include "base/brotli.h"
#include "base/url.h"
#include "host/content_type.h"
#include "host/csp.h"

namespace talmo {

Result<FoundAsset> lookup_asset(const AssetTable& table, std::string_view raw_path,
                                const SecuritySettings* security) {
  // Only one slash goes: "/docs/" ends up as "docs" and can still match "/docs/index.html", while
  // "/" becomes empty and takes the index page.
  if (raw_path.ends_with('/')) raw_path.remove_suffix(1);
  std::string path = percent_decode_utf8_lossy(raw_path);
  if (path.empty())
    path = "index.html";
  else if (path.front() == '/')
    path.erase(0, 1);

  const Asset* asset = nullptr;
  std::optional<std::vector<uint8_t>> bytes;
  for (std::string candidate :
       {path, path + ".html", path + "/index.html", std::string("index.html")}) {
    if (!candidate.starts_with('/')) candidate.insert(0, 1, '/');
    asset = table.find(candidate);
    // A damaged entry is as good as a missing one: try the next key.
    if (asset && (bytes = brotli_decompress(asset->compressed))) break;
  }
  if (!bytes) return fail("asset not found: " + path);

  FoundAsset found;
  // The matched key decides, not the path, so "/settings" answered by "/index.html" still gets a
  // policy.
  if (asset->key.ends_with(".html")) {
    std::string page =
        utf8_lossy(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (security && security->csp) {
      auto header = csp_for_page(page, *security->csp, table.html_hashes, asset->hashes,
                                 security->dangerous_disable_asset_csp_modification);
      if (!header) return header.error();
      found.csp = std::move(*header);
    }
    bytes->assign(page.begin(), page.end());
  }
  found.content_type = asset_content_type(*bytes, path);
  found.bytes = std::move(*bytes);
  return found;
}

}  // namespace talmo
