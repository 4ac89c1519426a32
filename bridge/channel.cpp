/*
 * Streams numbered messages from a command to one page callback. Each send takes the next index
 * from state shared by all copies of the channel, then either puts the body straight into a page
 * call or parks it in the queue and sends the page an id to fetch it with. The queue releases a
 * body once, to a fetcher whose label, document and origin equal those the channel was opened
 * with. Destroying the last copy reports the total number of indexes taken.
 */
#include "bridge/channel.h"

#include <atomic>

#include "base/decimal.h"
#include "bridge/arguments.h"
#include "bridge/page_calls.h"

namespace talmo {
namespace {

// Bodies at or above these sizes travel through a fetch instead of a script.
constexpr size_t kInlineJsonLimit = 8192;
constexpr size_t kInlineBytesLimit = 1024;

constexpr std::string_view kChannelPrefix = "__CHANNEL__:";

// Shared by all queues in the process and handed out without a lock, so an id is not repeated
// until the 32-bit counter wraps.
std::atomic<uint32_t> next_data_id{0};

}  // namespace

uint32_t ChannelDataQueue::push(BridgeResponse body, ChannelDataOwner owner) {
  uint32_t id = next_data_id.fetch_add(1);
  std::lock_guard lock(mutex_);
  entries_.insert_or_assign(id, Entry{std::move(owner), std::move(body)});
  return id;
}

std::optional<BridgeResponse> ChannelDataQueue::take(uint32_t data_id,
                                                     const ChannelDataOwner& fetcher) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(data_id);
  // Absent and foreign ids give the same answer, so a caller cannot probe for ids that exist.
  if (it == entries_.end() || !(it->second.owner == fetcher)) return std::nullopt;
  // Moved out before the erase, which destroys the entry.
  BridgeResponse body = std::move(it->second.body);
  entries_.erase(it);
  return body;
}

void ChannelDataQueue::drop_webview(std::string_view webview_label) {
  std::lock_guard lock(mutex_);
  // Matches on the label alone, whatever document or origin the body was queued for.
  std::erase_if(entries_, [&](const auto& entry) {
    return entry.second.owner.webview_label == webview_label;
  });
}

// Its destructor sends the end notice, on whichever thread lets go of the last copy.
struct BridgeChannel::State {
  State(PageHost& h, ChannelDataQueue& q, ChannelDataOwner p, uint32_t id)
      : host(h), queue(q), page(std::move(p)), callback_id(id) {}
  // A copied State would send a second end notice for the same callback.
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  // The end notice: the page learns how many messages to expect. A web view
  // that is gone cannot hear it, so a failure is ignored.
  ~State() {
    (void)host.call(page.webview_label, page.document,
                    channel_end_call(callback_id, counter.load()));
  }

  // Held by reference: the host and the queue must outlive every copy of the channel, as the
  // destructor still calls the host.
  PageHost& host;
  ChannelDataQueue& queue;
  const ChannelDataOwner page;  // the document messages are for, and who may fetch bodies
  const uint32_t callback_id;
  std::atomic<uint64_t> counter{0};
};

BridgeChannel::BridgeChannel(PageHost& host, ChannelDataQueue& queue, ChannelDataOwner page,
                             uint32_t callback_id)
    : state_(std::make_shared<State>(host, queue, std::move(page), callback_id)) {}

uint32_t BridgeChannel::callback_id() const {
  return state_->callback_id;
}
const std::string& BridgeChannel::webview_label() const {
  return state_->page.webview_label;
}

Result<void> BridgeChannel::send(Body body) const {
  State& s = *state_;
  // Atomic, so copies sending from several threads get distinct indexes. Three sends take 0, 1 and
  // 2, and the end notice then carries 3.
  uint64_t index = s.counter.fetch_add(1);
  // Small bodies travel inline; larger ones wait in the queue for the page to fetch.
  auto page_call = [&](std::string call) {
    return s.host.call(s.page.webview_label, s.page.document, std::move(call));
  };
  auto queued = [&](BridgeResponse response) {
    // Stored before the page is told the id, so a prompt fetch finds the body.
    uint32_t id = s.queue.push(std::move(response), s.page);
    return page_call(channel_fetch_call(id, s.callback_id, index));
  };
  if (auto* json = std::get_if<JsonBody>(&body)) {
    std::string text;
    try {
      text = json->text();
    } catch (const nlohmann::json::exception& e) {
      return fail(json_error_message(e));
    }
    // The limit counts bytes of serialised text: 8191 go inline, 8192 are queued.
    if (text.size() < kInlineJsonLimit)
      return page_call(channel_message_call(s.callback_id, text, index));
    return queued(BridgeResponse::ok_json(std::move(text)));
  }
  const SharedBytes& bytes = std::get<SharedBytes>(body);
  if (bytes->size() < kInlineBytesLimit)
    return page_call(channel_bytes_call(s.callback_id, *bytes, index));
  return queued(BridgeResponse::ok_payload(bytes));
}

std::string channel_origin(const Url& url) {
  std::string origin = url.origin();
  if (origin != "null") return origin;
  std::string key(url.scheme());
  key.append("://").append(url.host());
  return key;
}

std::optional<uint32_t> parse_channel_value(std::string_view value) {
  if (!value.starts_with(kChannelPrefix)) return std::nullopt;
  std::string_view id = value.substr(kChannelPrefix.size());
  // The channel value's own allowance: one '+' before the digits.
  if (id.starts_with('+')) id.remove_prefix(1);
  return parse_decimal_u32(id);
}

Result<BridgeChannel> read_channel(const BridgeRequest& request, std::string_view key,
                                   PageHost& host, ChannelDataQueue& queue) {
  auto value = read_argument<std::string>(request, key);
  if (!value) return value.error();
  auto callback_id = parse_channel_value(*value);
  if (!callback_id) {
    return fail("invalid channel value `" + *value +
                "`, expected a string in the `__CHANNEL__:ID` format");
  }
  // The same three fields that the fetch command fills in from its own request; take compares them
  // all, so both sides must derive the origin through channel_origin.
  ChannelDataOwner page{request.webview_label, request.document, channel_origin(request.url)};
  return BridgeChannel(host, queue, std::move(page), *callback_id);
}

}  // namespace talmo
