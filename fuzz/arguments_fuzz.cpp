// A command's arguments as a page sends them: a JSON body (or, when the input
// starts with a NUL byte, a byte body). Every typed read either gives a value
// or an error text; a channel argument that parses can carry the body back.

#include <optional>
#include <type_traits>
#include <vector>

#include "bridge/arguments.h"
#include "bridge/channel.h"
#include "bridge/json.h"
#include "fuzz/fuzz_support.h"

using namespace talmo;

namespace {

template <class T>
void read_both(const BridgeRequest& request, std::string_view key) {
  auto required = read_argument<T>(request, key);
  auto optional = read_optional_argument<T>(request, key);
  // A value that reads as required reads as optional too (null aside, which
  // a JSON argument accepts as a value and an optional one as absence).
  bool null_value = false;
  if constexpr (std::is_same_v<T, nlohmann::json>) null_value = required && required->is_null();
  if (required && !null_value) TALMO_FUZZ_CHECK(optional && optional->has_value());
  if (!required) TALMO_FUZZ_CHECK(!required.error().message.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = fuzz::as_text(data, size);

  if (auto id = parse_channel_value(text))
    TALMO_FUZZ_CHECK(parse_channel_value("__CHANNEL__:" + std::to_string(*id)) == id);

  BridgeRequest request;
  request.command = "plugin:fuzz|read";
  request.webview_label = "main";
  request.document = fuzz::RecordingHost::kDocument;
  request.url = *Url::parse("app://localhost/index.html");
  if (!text.empty() && text[0] == '\0') {
    request.body = Bytes(data + 1, data + size);
  } else {
    auto body = read_json(text);
    if (!body) return 0;
    request.body = std::move(body).value();
  }

  for (std::string_view key : {"a", "b", "channel"}) {
    read_both<std::string>(request, key);
    read_both<uint32_t>(request, key);
    read_both<int64_t>(request, key);
    read_both<uint8_t>(request, key);
    read_both<double>(request, key);
    read_both<float>(request, key);
    read_both<bool>(request, key);
    read_both<std::vector<std::string>>(request, key);
    read_both<std::vector<uint32_t>>(request, key);
    read_both<std::vector<std::vector<int8_t>>>(request, key);
    read_both<nlohmann::json>(request, key);
  }

  fuzz::RecordingHost host;
  ChannelDataQueue queue;
  {
    auto channel = read_channel(request, "channel", host, queue);
    if (!channel) return 0;
    TALMO_FUZZ_CHECK(channel->send(request.body));
    TALMO_FUZZ_CHECK(channel->send(Bytes(2000, 7)));
  }
  // One call per message plus the end notice.
  TALMO_FUZZ_CHECK(host.scripts.size() == 3);
  return 0;
}
