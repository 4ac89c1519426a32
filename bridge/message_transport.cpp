#include "bridge/message_transport.h"

#include <limits>
#include <optional>

#include "bridge/http_syntax.h"
#include "bridge/json_reader.h"
#include "bridge/page_calls.h"

namespace talmo {
namespace {

using nlohmann::json;

bool is_header_value(std::string_view value) {
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

Error type_error(std::string_view member, std::string_view expected) {
  return fail("invalid type for `" + std::string(member) + "`: expected " + std::string(expected));
}

// The members the request is judged by, read; each is null until its member is met.
struct EnvelopeValues {
  std::optional<json> cmd, callback, error, options, key;

  std::optional<json>* slot(std::string_view name) {
    if (name == "cmd") return &cmd;
    if (name == "callback") return &callback;
    if (name == "error") return &error;
    if (name == "options") return &options;
    if (name == "__SHELL_INVOKE_KEY__") return &key;
    return nullptr;
  }
};

Result<std::string> string_member(std::optional<json>& value, const char* name) {
  if (!value) return fail("missing field `" + std::string(name) + "`");
  if (!value->is_string()) return type_error(name, "a string");
  return std::move(value->get_ref<std::string&>());
}

Result<uint32_t> u32_member(const std::optional<json>& value, const char* name) {
  if (!value) return fail("missing field `" + std::string(name) + "`");
  if (!value->is_number_unsigned() || value->get<uint64_t>() > std::numeric_limits<uint32_t>::max())
    return type_error(name, "an unsigned 32-bit integer");
  return static_cast<uint32_t>(value->get<uint64_t>());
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

// The options the page bridge writes for a command without options of its
// own, as it writes them; nullopt for any other text, which is read in full.
std::optional<bool> bare_options(std::string_view text) {
  if (text == R"({"customProtocolIpcBlocked":true})") return true;
  if (text == R"({"customProtocolIpcBlocked":false})") return false;
  return std::nullopt;
}

}  // namespace

Result<MessageEnvelope> parse_post_message_envelope(std::string_view text) {
  Result<std::vector<JsonMember>> members = object_members(text);
  if (!members) return members.error();

  // Read values of the members that the request is judged by; the others are
  // only checked to be JSON, and the payload is left for later. Of two members
  // with one name the last counts, as when reading the whole text, and the
  // earlier one is only checked.
  EnvelopeValues values;
  std::optional<std::string_view> payload;
  std::optional<bool> blocked_without_options;
  for (size_t i = 0; i < members->size(); ++i) {
    const JsonMember& m = (*members)[i];
    bool overridden = false;
    for (size_t j = i + 1; j < members->size() && !overridden; ++j)
      overridden = (*members)[j].name == m.name;
    std::optional<json>* slot = overridden ? nullptr : values.slot(m.name);
    if (!overridden && m.name == "payload") {
      payload = m.value;
    } else if (slot == &values.options && (blocked_without_options = bare_options(m.value))) {
      continue;
    } else if (slot) {
      Result<json> value = read_json(m.value);
      if (!value) return value.error();
      *slot = std::move(value).value();
    } else if (Result<void> checked = check_json(m.value); !checked) {
      return checked.error();
    }
  }

  MessageEnvelope out;
  ParsedMessage& parsed = out.message;
  Result<std::string> cmd = string_member(values.cmd, "cmd");
  if (!cmd) return cmd.error();
  parsed.cmd = std::move(*cmd);
  Result<uint32_t> callback = u32_member(values.callback, "callback");
  if (!callback) return callback.error();
  parsed.callback = *callback;
  Result<uint32_t> error = u32_member(values.error, "error");
  if (!error) return error.error();
  parsed.error = *error;
  if (!payload) return fail("missing field `payload`");
  out.payload_text = *payload;
  if (blocked_without_options)
    parsed.custom_protocol_ipc_blocked = *blocked_without_options;
  else if (values.options)
    if (Result<void> read = read_options(*values.options, parsed); !read) return read.error();
  Result<std::string> key = string_member(values.key, "__SHELL_INVOKE_KEY__");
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
  if (text.size() > kMaxRequestBytes) return steps.diagnostic(kMessageTooLargeLine);
  Result<MessageEnvelope> envelope = parse_post_message_envelope(text);
  if (!envelope) return call_page(console_error_call(envelope.error().message));
  const Url* url = parsed_request_url(frame_url);
  if (!url) return;

  ParsedMessage& message = envelope->message;
  BridgeRequest request;
  request.command = std::move(message.cmd);
  request.callback = message.callback;
  request.error = message.error;
  request.url = *url;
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
