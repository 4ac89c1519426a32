#pragma once
// Native objects that pages hold by resource id. New ones go into the
// requesting web view's table; lookups try the web view's table, then its
// window's, then the application's.

#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "bridge/arguments.h"
#include "bridge/request.h"
#include "plugins/command_context.h"
#include "runtime/resource_table.h"

namespace talmo::core {

Result<uint32_t> add_page_resource(CommandContext& ctx, const BridgeRequest& request,
                                   std::shared_ptr<Resource> resource);
std::shared_ptr<Resource> find_page_resource(CommandContext& ctx, const BridgeRequest& request,
                                             uint32_t rid);
// Closes `rid` in the first table that holds it, in the lookup order; false if none does.
bool close_page_resource(CommandContext& ctx, const BridgeRequest& request, uint32_t rid);

// The resource `rid` as a T; `what` names T in the error ("an image").
template <class T>
Result<std::shared_ptr<T>> page_resource_as(CommandContext& ctx, const BridgeRequest& request,
                                            uint32_t rid, std::string_view what) {
  std::shared_ptr<Resource> found = find_page_resource(ctx, request, rid);
  if (!found) return fail("resource " + std::to_string(rid) + " not found");
  auto typed = std::dynamic_pointer_cast<T>(found);
  if (!typed) return fail("resource " + std::to_string(rid) + " is not " + std::string(what));
  return typed;
}

// The resource named by the request's `rid` argument, as a T.
template <class T>
Result<std::shared_ptr<T>> rid_argument_as(CommandContext& ctx, const BridgeRequest& request,
                                           std::string_view what) {
  auto rid = read_argument<uint32_t>(request, "rid");
  if (!rid) return rid.error();
  return page_resource_as<T>(ctx, request, *rid, what);
}

// A byte array argument: a JSON array of integers from 0 to 255.
Result<std::vector<uint8_t>> read_byte_array(const BridgeRequest& request, std::string_view key);

}  // namespace talmo::core
