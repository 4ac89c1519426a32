#pragma once
// A message posted with window.ipc.postMessage, located in one bounded pass
// and read member by member as far as the request gets: the key first, then
// what judging needs, and the rest only for a request that is let through.
// Nothing a page sends costs more than a pass over its text, and no member
// is built into a JSON value unless it is used.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/headers.h"
#include "base/result.h"

namespace talmo {

// What judging needs, read.
struct MessageHead {
  std::string invoke_key;
  std::string cmd;
  uint32_t callback = 0;
  uint32_t error = 0;
  std::string_view payload_text;  // the payload's JSON text, inside the message, unread
};

// The options of a message, read.
struct MessageOptions {
  Headers headers;  // options.headers
  bool custom_protocol_ipc_blocked = false;
};

class MessageEnvelope {
 public:
  // The page bridge writes six members; a few more leave room for what a
  // later bridge may add, and keep the members checked one by one few.
  static constexpr size_t kMaxMembers = 32;
  // The longest texts read as the key, the command name and the options.
  // The key is 20 characters, which fit even written wholly as \u escapes;
  // command names are a few dozen; options hold a few extra request headers,
  // for which 16 KiB is ample (HTTP servers commonly cap one header line at
  // 8 KiB).
  static constexpr size_t kMaxKeyText = 128;
  static constexpr size_t kMaxCmdText = 4096;
  static constexpr size_t kMaxOptionsText = 16384;

  // Finds the last occurrence of each member the bridge reads (the one that
  // counts, as when reading the whole text) and counts the members. Fails
  // with the reader's message for text that is not a JSON object, or that
  // has a member name that is not JSON.
  static Result<MessageEnvelope> locate(std::string_view text);

  // The invoke key as a string; a string too long to be any key reads,
  // unchecked, as the empty key, which is never one. Fails for a missing key
  // or one that is not a string.
  Result<std::string> invoke_key() const;

  // The members judging needs; fails, in this order, for too many members, a
  // missing or malformed key, any other member that is not JSON, and a
  // missing or malformed `cmd`, `callback`, `error` or `payload`.
  Result<MessageHead> head() const;

  // The options (absent or null: none).
  Result<MessageOptions> options() const;

 private:
  enum Slot : size_t { kCmd, kCallback, kError, kPayload, kOptions, kKey, kSlots };
  static std::optional<Slot> slot_named(std::string_view name);
  Result<void> place(std::string_view name, std::string_view value);
  Result<void> check_others() const;

  std::array<std::optional<std::string_view>, kSlots> slots_;
  // The value texts of every member that is not in a slot, while there are
  // at most kMaxMembers members.
  std::array<std::string_view, kMaxMembers> others_;
  size_t other_count_ = 0;
  size_t members_ = 0;
};

}  // namespace talmo
