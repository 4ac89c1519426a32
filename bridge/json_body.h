#pragma once
// A request's JSON payload. A small one is read into a value on arrival. A
// large one is only checked to be JSON there, and read the first time a
// command asks for its value, on that command's thread: the main thread,
// where requests arrive, never builds a large value, and a command that
// passes its payload on (to a channel, or back as its answer) builds none.

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace talmo {

class JsonBody {
 public:
  // JSON null.
  JsonBody() = default;
  // A value in hand.
  explicit JsonBody(nlohmann::json value) : value_(std::move(value)) {}

  // The payload `text` as a page sent it, read or checked now; fails with the
  // JSON reader's message. The second form keeps the text it is given.
  static Result<JsonBody> read(std::string_view text);
  static Result<JsonBody> read(std::vector<uint8_t> text);

  // The value; a payload kept unread is read on the first call. Safe from
  // any thread.
  const nlohmann::json& value() const;

  // The payload as JSON text: as the page sent it when it was kept unread,
  // else the value written out (which throws, as dump_json does, for a
  // string that is not UTF-8).
  std::string text() const;
  // That text shared with this payload, when it was kept unread; else null.
  std::shared_ptr<const std::vector<uint8_t>> shared_text() const;

  // Payloads are equal when their values are.
  friend bool operator==(const JsonBody& a, const JsonBody& b) { return a.value() == b.value(); }

 private:
  struct Unread;
  nlohmann::json value_;
  std::shared_ptr<Unread> unread_;  // set only for a payload kept unread
};

}  // namespace talmo
