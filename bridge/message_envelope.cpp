#include "bridge/message_envelope.h"

#include <limits>
#include <nlohmann/json.hpp>

#include "bridge/http_syntax.h"
#include "bridge/json.h"

namespace talmo {
namespace {

using nlohmann::json;

constexpr std::string_view kKeyName = "__SHELL_INVOKE_KEY__";
// The longest text a name the bridge reads can be written as: every
// character a six-byte \u escape, and the quotes.
constexpr size_t kLongestWrittenName = kKeyName.size() * 6 + 2;

Error type_error(std::string_view member, std::string_view expected) {
  return fail("invalid type for `" + std::string(member) + "`: expected " + std::string(expected));
}

Error too_long(std::string_view member, size_t limit) {
  return fail("invalid length for `" + std::string(member) + "`: longer than " +
              std::to_string(limit) + " bytes");
}

// A member that is not what it should be: the reader's message when its text
// is not JSON, else the type error. Checked without building the value.
Error not_a(std::string_view text, std::string_view member, std::string_view expected) {
  if (Result<void> checked = check_json(text); !checked) return checked.error();
  return type_error(member, expected);
}

// The value of the JSON string `text` (quotes included) when it holds no
// escapes: its text between the quotes, once checked. The bridge writes its
// names, key and command so, and reading them needs no parser.
std::optional<Result<std::string_view>> unescaped_string(std::string_view text) {
  if (text.find('\\') != std::string_view::npos) return std::nullopt;
  if (Result<void> checked = check_json(text); !checked) return checked.error();
  return text.substr(1, text.size() - 2);
}

Result<std::string> read_string(std::string_view text, std::string_view member) {
  if (text.front() != '"') return not_a(text, member, "a string");
  if (std::optional<Result<std::string_view>> plain = unescaped_string(text)) {
    if (!*plain) return plain->error();
    return std::string(**plain);
  }
  Result<json> value = read_json(text);
  if (!value) return value.error();
  return std::move(value->get_ref<std::string&>());
}

// Read from the digits themselves: a callback id is a short decimal.
Result<uint32_t> read_u32(std::string_view text, std::string_view member) {
  constexpr size_t kMaxDigits = 10;  // 4294967295
  bool plain = text.size() <= kMaxDigits && (text[0] != '0' || text.size() == 1);
  uint64_t value = 0;
  for (size_t i = 0; plain && i < text.size(); ++i) {
    plain = text[i] >= '0' && text[i] <= '9';
    value = value * 10 + uint64_t(text[i] - '0');
  }
  if (plain && value <= std::numeric_limits<uint32_t>::max()) return uint32_t(value);
  return not_a(text, member, "an unsigned 32-bit integer");
}

bool is_header_value(std::string_view value) {
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

Result<void> read_options(const json& options, MessageOptions& out) {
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

std::optional<MessageEnvelope::Slot> MessageEnvelope::slot_named(std::string_view name) {
  if (name == "cmd") return kCmd;
  if (name == "callback") return kCallback;
  if (name == "error") return kError;
  if (name == "payload") return kPayload;
  if (name == "options") return kOptions;
  if (name == kKeyName) return kKey;
  return std::nullopt;
}

Result<void> MessageEnvelope::place(std::string_view written, std::string_view value) {
  ++members_;
  std::optional<Slot> slot;
  if (std::optional<Result<std::string_view>> plain = unescaped_string(written)) {
    if (!*plain) return plain->error();
    slot = slot_named(**plain);
  } else if (written.size() > kLongestWrittenName) {
    // A long name with escapes cannot be one the bridge reads.
    if (Result<void> checked = check_json(written); !checked) return checked.error();
  } else {
    // A short name with escapes: rare, and small.
    Result<json> name = read_json(written);
    if (!name) return name.error();
    slot = slot_named(name->get_ref<const std::string&>());
  }
  std::string_view other = value;
  if (slot) {
    std::optional<std::string_view>& held = slots_[*slot];
    if (!held) {
      held = value;
      return {};
    }
    other = *held;  // an earlier occurrence, now only checked
    held = value;
  }
  if (other_count_ < others_.size()) others_[other_count_++] = other;
  return {};
}

Result<MessageEnvelope> MessageEnvelope::locate(std::string_view text) {
  MessageEnvelope envelope;
  Result<void> walked = for_each_member(text, [&](std::string_view name, std::string_view value) {
    return envelope.place(name, value);
  });
  if (!walked) return walked.error();
  return envelope;
}

Result<std::string> MessageEnvelope::invoke_key() const {
  const std::optional<std::string_view>& text = slots_[kKey];
  if (!text) return fail("missing field `" + std::string(kKeyName) + "`");
  if (text->front() == '"' && text->size() > kMaxKeyText) return std::string();
  return read_string(*text, kKeyName);
}

Result<void> MessageEnvelope::check_others() const {
  for (size_t i = 0; i < other_count_; ++i)
    if (Result<void> checked = check_json(others_[i]); !checked) return checked;
  return {};
}

Result<MessageHead> MessageEnvelope::head() const {
  if (members_ > kMaxMembers)
    return fail("invalid length: a message has more than " + std::to_string(kMaxMembers) +
                " members");
  MessageHead head;
  Result<std::string> key = invoke_key();
  if (!key) return key.error();
  // One too long to be a key was judged unread; read in full, it must be JSON.
  if (slots_[kKey]->size() > kMaxKeyText)
    if (Result<void> checked = check_json(*slots_[kKey]); !checked) return checked.error();
  head.invoke_key = std::move(*key);
  if (Result<void> checked = check_others(); !checked) return checked.error();

  if (!slots_[kCmd]) return fail("missing field `cmd`");
  if (slots_[kCmd]->front() == '"' && slots_[kCmd]->size() > kMaxCmdText)
    return too_long("cmd", kMaxCmdText);
  Result<std::string> cmd = read_string(*slots_[kCmd], "cmd");
  if (!cmd) return cmd.error();
  head.cmd = std::move(*cmd);

  if (!slots_[kCallback]) return fail("missing field `callback`");
  Result<uint32_t> callback = read_u32(*slots_[kCallback], "callback");
  if (!callback) return callback.error();
  head.callback = *callback;
  if (!slots_[kError]) return fail("missing field `error`");
  Result<uint32_t> error = read_u32(*slots_[kError], "error");
  if (!error) return error.error();
  head.error = *error;

  if (!slots_[kPayload]) return fail("missing field `payload`");
  head.payload_text = *slots_[kPayload];
  return head;
}

Result<MessageOptions> MessageEnvelope::options() const {
  MessageOptions out;
  const std::optional<std::string_view>& text = slots_[kOptions];
  if (!text) return out;
  if (std::optional<bool> blocked = bare_options(*text)) {
    out.custom_protocol_ipc_blocked = *blocked;
    return out;
  }
  if (text->front() != '{' && *text != "null") return not_a(*text, "options", "an object");
  if (text->size() > kMaxOptionsText) return too_long("options", kMaxOptionsText);
  Result<json> value = read_json(*text);
  if (!value) return value.error();
  if (Result<void> read = read_options(*value, out); !read) return read.error();
  return out;
}

}  // namespace talmo
