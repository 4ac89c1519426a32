#include "bridge/json_body.h"

#include <mutex>
#include <stdexcept>

#include "bridge/json_reader.h"
#include "bridge/json_writer.h"

namespace talmo {
namespace {

// Payloads larger than this are kept unread on arrival. Below it, reading
// costs microseconds and nearly every command reads its arguments anyway.
constexpr size_t kReadOnArrivalBytes = 256u << 10;

}  // namespace

struct JsonBody::Unread {
  explicit Unread(std::string t) : text(std::move(t)) {}
  std::string text;  // with the reader's padding
  std::once_flag once;
  nlohmann::json value;
};

Result<JsonBody> JsonBody::read(std::string_view text) {
  if (text.size() <= kReadOnArrivalBytes) {
    Result<nlohmann::json> value = read_json(text);
    if (!value) return value.error();
    return JsonBody(std::move(value).value());
  }
  std::string kept = with_reader_padding(text);
  if (Result<void> checked = check_json_in_place(kept); !checked) return checked.error();
  JsonBody body;
  body.unread_ = std::make_shared<Unread>(std::move(kept));
  return body;
}

const nlohmann::json& JsonBody::value() const {
  if (!unread_) return value_;
  std::call_once(unread_->once, [&] {
    // The text was checked on arrival, so only running out of memory fails here.
    Result<nlohmann::json> value = read_json_in_place(unread_->text);
    if (!value) throw std::runtime_error(value.error().message);
    unread_->value = std::move(value).value();
  });
  return unread_->value;
}

std::string JsonBody::text() const {
  return unread_ ? unread_->text : dump_json(value_);
}

}  // namespace talmo
