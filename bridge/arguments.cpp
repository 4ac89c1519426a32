/*
 * Looks up a command's arguments in a request's JSON body and words the errors for bad ones. The
 * header's readers call find_argument first, then treat its null result as absence or convert what
 * it points to. Failed lookups and conversions both go through argument_error, so they share one
 * prefix naming the key and the command.
 */
#include "bridge/arguments.h"

namespace talmo {

std::string_view bare_command_name(std::string_view command) {
  // Cuts at the first bar: "plugin:a|b|c" gives "b|c".
  auto bar = command.find('|');
  return bar == std::string_view::npos ? command : command.substr(bar + 1);
}

Error argument_error(const BridgeRequest& request, std::string_view key, std::string_view reason) {
  std::string message = "invalid args `";
  message.append(key).append("` for command `").append(bare_command_name(request.command));
  message.append("`: ").append(reason);
  return fail(std::move(message));
}

namespace detail {

Result<const nlohmann::json*> find_argument(const BridgeRequest& request, std::string_view key) {
  const auto* body = std::get_if<JsonBody>(&request.body);
  if (body == nullptr) {
    std::string reason = "command ";
    reason.append(bare_command_name(request.command)).append(" expected a value for key ");
    reason.append(key).append(" but the IPC call used a bytes payload");
    return argument_error(request, key, reason);
  }
  const nlohmann::json& json = body->value();
  // A body that is an array or a scalar has no keys, so each argument counts as missing, not as
  // malformed.
  if (!json.is_object()) return static_cast<const nlohmann::json*>(nullptr);
  auto it = json.find(key);
  // Points into the request's parsed body, so the request must outlive its use.
  return it == json.end() ? nullptr : &*it;
}

Error missing_argument(const BridgeRequest& request, std::string_view key) {
  std::string reason = "command ";
  reason.append(bare_command_name(request.command)).append(" missing required key ").append(key);
  return argument_error(request, key, reason);
}

std::string integer_range_message(const nlohmann::json& value, std::string_view range) {
  std::string message = "invalid value: ";
  message.append(value.dump()).append(", expected an integer from ").append(range);
  return message;
}

}  // namespace detail
}  // namespace talmo
