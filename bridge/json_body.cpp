#include "bridge/json_body.h"

#include <mutex>
#include <stdexcept>

#include "bridge/json_reader.h"
#include "bridge/json_writer.h"
#include "bridge/request.h"

namespace talmo {
namespace {

// Payloads larger than this are kept unread on arrival. Below it, reading
// costs microseconds and nearly every command reads its arguments anyway.
constexpr size_t kReadOnArrivalBytes = 256u << 10;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

struct JsonBody::Unread {
  explicit Unread(Bytes t) : bytes(std::move(t)) {}
  // Followed by the reader's padding, within the vector's capacity.
  std::string_view text() const {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
  }
  Bytes bytes;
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
  kept.reserve(text.size() + kReaderPadding);
  kept.assign(text.begin(), text.end());
  return read(std::move(kept));
}

Result<JsonBody> JsonBody::read(Bytes text) {
  if (text.size() <= kReadOnArrivalBytes)
    return read(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
  // The text is relayed as it is, and JSON.parse in a page refuses the byte
  // order mark that the reader skips.
  if (std::string_view(reinterpret_cast<const char*>(text.data()), kByteOrderMark.size()) ==
      kByteOrderMark)
    text.erase(text.begin(), text.begin() + kByteOrderMark.size());
  // A body read in chunks has usually grown past this already.
  text.reserve(text.size() + kReaderPadding);
  auto unread = std::make_shared<Unread>(std::move(text));
  if (Result<void> checked = check_json_in_place(unread->text()); !checked) return checked.error();
  JsonBody body;
  body.unread_ = std::move(unread);
  return body;
}

const nlohmann::json& JsonBody::value() const {
  if (!unread_) return value_;
  std::call_once(unread_->once, [&] {
    // The text was checked on arrival, so only running out of memory fails here.
    Result<nlohmann::json> value = read_json_in_place(unread_->text());
    if (!value) throw std::runtime_error(value.error().message);
    unread_->value = std::move(value).value();
  });
  return unread_->value;
}

std::shared_ptr<const std::vector<uint8_t>> JsonBody::shared_text() const {
  if (!unread_) return nullptr;
  return {unread_, &unread_->bytes};
}

std::string JsonBody::text() const {
  return unread_ ? std::string(unread_->text()) : dump_json(value_);
}

}  // namespace talmo
