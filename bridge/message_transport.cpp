#include "bridge/message_transport.h"

#include <limits>
#include <map>

#include "bridge/http_syntax.h"
#include "bridge/json_reader.h"
#include "bridge/page_calls.h"

namespace talmo {
namespace {

using nlohmann::json;

constexpr std::string_view kTooLargeLine =
    "talmo: dropped a page message larger than the request size limit";

bool is_header_value(std::string_view value) {
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

Error type_error(std::string_view member, std::string_view expected) {
  return fail("invalid type for `" + std::string(member) + "`: expected " + std::string(expected));
}

Result<const json*> member(const json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end()) return fail("missing field `" + std::string(name) + "`");
  return &*it;
}

Result<std::string> string_member(const json& object, const char* name) {
  Result<const json*> value = member(object, name);
  if (!value) return value.error();
  if (!(*value)->is_string()) return type_error(name, "a string");
  return (*value)->get<std::string>();
}

Result<uint32_t> u32_member(const json& object, const char* name) {
  Result<const json*> value = member(object, name);
  if (!value) return value.error();
  if (!(*value)->is_number_unsigned() ||
      (*value)->get<uint64_t>() > std::numeric_limits<uint32_t>::max())
    return type_error(name, "an unsigned 32-bit integer");
  return static_cast<uint32_t>((*value)->get<uint64_t>());
}

Result<void> read_options(const json& options, ParsedMessage& out) {
  if (options.is_null()) return {};
  if (!options.is_object()) return type_error("options", "an object");
  if (auto headers = options.find("headers"); headers != options.end()) {
    if (!headers->is_object()) return type_error("headers", "an object");
    for (const auto& [name, value] : headers->items()) {
      if (!value.is_string()) return type_error("headers", "string values");
      const std::string& text = value.get_ref<const std::string&>();
      if (!is_token(name) || !is_header_value(text))
        return fail("invalid header `" + name + "` `" + text + "`");
      out.headers.append(name, text);
    }
  }
  if (auto blocked = options.find("customProtocolIpcBlocked"); blocked != options.end()) {
    if (!blocked->is_boolean()) return type_error("customProtocolIpcBlocked", "a boolean");
    out.custom_protocol_ipc_blocked = blocked->get<bool>();
  }
  return {};
}

}  // namespace

Result<MessageEnvelope> parse_post_message_envelope(std::string_view text) {
  Result<std::vector<JsonMember>> members = object_members(text);
  if (!members) return members.error();
  // The last of two members with one name counts, as when reading the whole text.
  std::map<std::string_view, std::string_view> named;
  for (const JsonMember& m : *members) named[m.name] = m.value;

  // Read values of the members that the request is judged by; the others are
  // only checked to be JSON, and the payload is left for later.
  json message = json::object();
  for (const JsonMember& m : *members) {
    if (named[m.name].data() != m.value.data()) continue;  // overridden
    if (m.name == "payload") continue;
    if (m.name == "cmd" || m.name == "callback" || m.name == "error" || m.name == "options" ||
        m.name == "__SHELL_INVOKE_KEY__") {
      Result<json> value = read_json(m.value);
      if (!value) return value.error();
      message[m.name] = std::move(value).value();
    } else if (Result<void> checked = check_json(m.value); !checked) {
      return checked.error();
    }
  }

  MessageEnvelope out;
  ParsedMessage& parsed = out.message;
  Result<std::string> cmd = string_member(message, "cmd");
  if (!cmd) return cmd.error();
  parsed.cmd = std::move(*cmd);
  Result<uint32_t> callback = u32_member(message, "callback");
  if (!callback) return callback.error();
  parsed.callback = *callback;
  Result<uint32_t> error = u32_member(message, "error");
  if (!error) return error.error();
  parsed.error = *error;
  auto payload = named.find("payload");
  if (payload == named.end()) return fail("missing field `payload`");
  out.payload_text = payload->second;
  if (auto options = message.find("options"); options != message.end())
    if (Result<void> read = read_options(*options, parsed); !read) return read.error();
  Result<std::string> key = string_member(message, "__SHELL_INVOKE_KEY__");
  if (!key) return key.error();
  parsed.invoke_key = std::move(*key);
  return out;
}

Result<ParsedMessage> parse_post_message(std::string_view text) {
  Result<MessageEnvelope> envelope = parse_post_message_envelope(text);
  if (!envelope) return envelope.error();
  Result<json> payload = read_json(envelope->payload_text);
  if (!payload) return payload.error();
  envelope->message.payload = std::move(payload).value();
  return std::move(envelope->message);
}

void serve_post_message(std::string_view text, std::string_view frame_url,
                        const std::function<void(std::string call)>& call_page,
                        const MessageSteps& steps) {
  if (text.size() > kMaxRequestBytes) return steps.diagnostic(kTooLargeLine);
  Result<MessageEnvelope> envelope = parse_post_message_envelope(text);
  if (!envelope) return call_page(console_error_call(envelope.error().message));
  Result<Url> url = Url::parse(frame_url);
  if (!url) return;

  ParsedMessage& message = envelope->message;
  BridgeRequest request;
  request.command = std::move(message.cmd);
  request.callback = message.callback;
  request.error = message.error;
  request.url = std::move(url).value();
  request.headers = std::move(message.headers);
  request.invoke_key = std::move(message.invoke_key);
  uint32_t success_id = request.callback, failure_id = request.error;
  Responder responder([call_page, success_id, failure_id](BridgeResponse r) {
    call_page(response_call(r, success_id, failure_id));
  });

  const Verdict verdict = steps.judge(request);
  if (verdict.kind == Verdict::Kind::Drop) return;
  if (verdict.kind == Verdict::Kind::Refuse) return responder.reject(verdict.refusal);
  if (steps.redirect(request)) return;
  if (verdict.needs_body) {
    Result<JsonBody> payload = JsonBody::read(envelope->payload_text);
    if (!payload) return call_page(console_error_call(payload.error().message));
    request.body = std::move(payload).value();
  } else {
    request.body = json::object();
  }
  steps.route(std::move(request), std::move(responder));
}

}  // namespace talmo
