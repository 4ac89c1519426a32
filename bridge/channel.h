#pragma once
// Shell-to-page message streams. A page passes a callback id as
// "__CHANNEL__:<id>"; the command sends messages to that callback, and the
// page receives an end notice once the command lets go of the channel. Bodies
// too large for a script wait in the ChannelDataQueue until the page fetches
// them through the channel group's `fetch` command.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/result.h"
#include "bridge/page_host.h"
#include "bridge/request.h"

namespace talmo {

// Who may fetch a queued body: the document that the channel delivered it to,
// as seen from the origin that opened the channel.
struct ChannelDataOwner {
  std::string webview_label;
  DocumentToken document;
  std::string origin;

  bool operator==(const ChannelDataOwner&) const = default;
};

class ChannelDataQueue {
 public:
  // Stores the answer a fetch will get under the next process-wide data id.
  uint32_t push(BridgeResponse body, ChannelDataOwner owner);
  // Hands out a body once. An entry that is absent or owned by someone other
  // than `fetcher` gives nullopt, and a foreign fetch leaves the entry in place.
  std::optional<BridgeResponse> take(uint32_t data_id, const ChannelDataOwner& fetcher);
  // Forgets the bodies of a web view whose document went away.
  void drop_webview(std::string_view webview_label);

 private:
  struct Entry {
    ChannelDataOwner owner;
    BridgeResponse body;
  };
  mutable std::mutex mutex_;
  std::unordered_map<uint32_t, Entry> entries_;
};

// A shared handle; copies send on the same stream, and the end notice goes
// out when the last copy is destroyed. Everything it sends is for the document
// that opened it; once that document has gone, messages are dropped.
class BridgeChannel {
 public:
  BridgeChannel(PageHost& host, ChannelDataQueue& queue, ChannelDataOwner page,
                uint32_t callback_id);

  // Delivers one message; fails when the script carrying it cannot be run or
  // the JSON cannot be written.
  Result<void> send(Body body) const;

  uint32_t callback_id() const;
  const std::string& webview_label() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The origin a queued body is bound to. Opaque origins all serialise as
// "null", so for those (the app-local scheme among them) scheme and host
// stand in, keeping an opaque frame of another site apart from the page.
std::string channel_origin(const Url& url);

// Parses "__CHANNEL__:<u32>" (a leading '+' on the number is accepted).
std::optional<uint32_t> parse_channel_value(std::string_view value);

// The channel named by argument `key`, bound to the requesting web view, its
// document and the request's origin.
Result<BridgeChannel> read_channel(const BridgeRequest& request, std::string_view key,
                                   PageHost& host, ChannelDataQueue& queue);

}  // namespace talmo
