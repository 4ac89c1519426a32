#include "plugins/core/page_resources.h"

#include "bridge/arguments.h"
#include "plugins/command_context.h"

namespace talmo::core {

Result<uint32_t> add_page_resource(CommandContext& ctx, const BridgeRequest& request,
                                   std::shared_ptr<Resource> resource) {
  auto tables = ctx.windows().resources(request.window_label);
  if (!tables) return fail("webview `" + request.webview_label + "` not found");
  return tables->webview.add(std::move(resource));
}

std::shared_ptr<Resource> find_page_resource(CommandContext& ctx, const BridgeRequest& request,
                                             uint32_t rid) {
  if (auto tables = ctx.windows().resources(request.window_label)) {
    if (auto found = tables->webview.get(rid)) return found;
    if (auto found = tables->window.get(rid)) return found;
  }
  return ctx.resources().get(rid);
}

bool close_page_resource(CommandContext& ctx, const BridgeRequest& request, uint32_t rid) {
  auto tables = ctx.windows().resources(request.window_label);
  bool closed = tables && (tables->webview.close(rid) || tables->window.close(rid));
  return closed || ctx.resources().close(rid);
}

Result<std::vector<uint8_t>> read_byte_array(const BridgeRequest& request, std::string_view key) {
  auto value = read_argument<nlohmann::json>(request, key);
  if (!value) return value.error();
  const char* reason = "expected an array of bytes (integers from 0 to 255)";
  if (!value->is_array()) return argument_error(request, key, reason);
  std::vector<uint8_t> bytes;
  bytes.reserve(value->size());
  for (const auto& item : *value) {
    // Floating-point numbers fail both tests, so 1.0 is refused like a string would be.
    if (!item.is_number_unsigned() && !item.is_number_integer())
      return argument_error(request, key, reason);
    // An unsigned value too large for int64_t turns negative here (2^64-1 becomes -1), so the
    // range test still refuses it.
    int64_t v = item.get<int64_t>();
    if (v < 0 || v > 255) return argument_error(request, key, reason);
    bytes.push_back(uint8_t(v));
  }
  return bytes;
}

}  // namespace talmo::core
