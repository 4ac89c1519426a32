#include "bridge/json_body.h"

#include <mutex>
#include <stdexcept>

#include "bridge/json.h"

namespace talmo {
namespace {

// Payloads larger than this are kept unread on arrival. Below it, reading
// costs microseconds and nearly every command reads its arguments anyway.
constexpr size_t kReadOnArrivalBytes = 256u << 10;

}  // namespace

struct JsonBody::Unread {
  explicit Unread(Bytes t) : text(std::move(t)) {}
  PaddedBytes text;
  std::once_flag once;
  nlohmann::json value;
};

Result<JsonBody> JsonBody::read(std::string_view text) {
  if (text.size() <= kReadOnArrivalBytes) {
    Result<nlohmann::json> value = read_json(text);
    if (!value) return value.error();
    return JsonBody(std::move(value).value());
  }
  Bytes kept;
  kept.reserve(text.size() + PaddedBytes::kPadding);
  kept.assign(text.begin(), text.end());
  return read(std::move(kept));
}

Result<JsonBody> JsonBody::read(Bytes text) {
  if (text.size() <= kReadOnArrivalBytes)
    return read(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
  auto unread = std::make_shared<Unread>(std::move(text));
  if (Result<void> checked = check_json(unread->text); !checked) return checked.error();
  JsonBody body;
  body.unread_ = std::move(unread);
  return body;
}

const nlohmann::json& JsonBody::value() const {
  if (!unread_) return value_;
  std::call_once(unread_->once, [&] {
    // The text was checked on arrival, so only running out of memory fails here.
    Result<nlohmann::json> value = read_json(unread_->text);
    if (!value) throw std::runtime_error(value.error().message);
    unread_->value = std::move(value).value();
  });
  return unread_->value;
}

std::shared_ptr<const std::vector<uint8_t>> JsonBody::shared_text() const {
  if (!unread_) return nullptr;
  return {unread_, &unread_->text.bytes()};
}

std::string JsonBody::text() const {
  return unread_ ? std::string(unread_->text.text()) : dump_json(value_);
}

}  // namespace talmo
