// Application facts, and listeners for the application-level events that this
// desktop has: "reopen" (the application was launched again while running)
// and "theme" (the desktop switched between light and dark).
#include <map>
#include <mutex>

#include "bridge/arguments.h"
#include "bridge/channel.h"
#include "plugins/command_context.h"
#include "plugins/core/core_groups.h"

namespace talmo::core {
namespace {

using nlohmann::json;

// The cap is shared by all pages and both event names: with 256 listeners stored, the next add
// fails until one is removed or its web view goes.
constexpr size_t kMaxListeners = 256;
bool known_app_event(std::string_view name) {
  return name == "reopen" || name == "theme";
}

// Registration and removal run on worker threads while the loop's event hook sends and drops, so
// one mutex guards both the map and the id counter.
class AppListeners {
 public:
  Result<uint32_t> add(std::string event, BridgeChannel channel) {
    std::lock_guard lock(mutex_);
    // Checked under the same lock as the insertion, so two registrations at once cannot both take
    // the last place.
    if (listeners_.size() >= kMaxListeners)
      return fail("too many app listeners (at most " + std::to_string(kMaxListeners) + ")");
    // Ids count up from 1 and are not given back on removal, so a late removal of an old listener
    // does not hit a newer one.
    uint32_t id = next_id_++;
    listeners_.emplace(id, Listener{std::move(event), std::move(channel)});
    return id;
  }
  bool remove(std::string_view event, uint32_t id) {
    std::lock_guard lock(mutex_);
    auto it = listeners_.find(id);
    // The id alone finds the listener, but the event name must agree too: an id registered for
    // "theme" is not removed by a request that says "reopen".
    if (it == listeners_.end() || it->second.event != event) return false;
    listeners_.erase(it);
    return true;
  }
  void send(std::string_view event, const json& payload) {
    std::vector<BridgeChannel> targets;
    {
      // Channels are copied under the lock and used after it is released, so a slow send holds up
      // no registration. A listener removed in between still gets this payload.
      std::lock_guard lock(mutex_);
      for (const auto& [id, listener] : listeners_)
        if (listener.event == event) targets.push_back(listener.channel);
    }
    for (const auto& channel : targets) (void)channel.send(payload);  // a page that left misses it
  }
  // Listeners die with the web view that registered them.
  void drop_webview(std::string_view label) {
    std::lock_guard lock(mutex_);
    std::erase_if(listeners_,
                  [&](const auto& entry) { return entry.second.channel.webview_label() == label; });
  }

 private:
  struct Listener {
    std::string event;
    BridgeChannel channel;
  };
  std::mutex mutex_;
  std::map<uint32_t, Listener> listeners_;
  uint32_t next_id_ = 1;
};

// Constants of the running application: answered at once.
Command reply(std::function<json(CommandContext&)> value) {
  // The function runs on each request, not while the table is built, so building the group reads
  // nothing from the application.
  return in_place(
      [value](CommandContext& ctx, const BridgeRequest&) -> Answer { return value(ctx); });
}

}  // namespace

CoreGroup app_group() {
  // Shared by the two listener commands and the event hook; whichever of them lives longest keeps
  // it alive.
  auto listeners = std::make_shared<AppListeners>();
  // The theme is one desktop setting, so every window reports the same change.
  auto last_theme = std::make_shared<std::optional<platform::Theme>>();
  EventHook on_event = [listeners, last_theme](CommandContext&, LoopEvent& event) {
    std::visit(
        Overloaded{
            [&](const loop::Reopen& reopen) {
              listeners->send("reopen", {{"hasVisibleWindows", reopen.has_visible_windows}});
            },
            [&](const loop::WindowEvent& window) {
              const auto& w = window.event;
              // The stored theme starts empty, so the first report goes out. If two windows then
              // both report dark, the second equals the stored value and sends nothing. Only this
              // hook touches the value, which has no lock of its own.
              if (w.kind == platform::WindowEvent::Kind::ThemeChanged && *last_theme != w.theme) {
                *last_theme = w.theme;
                listeners->send("theme", theme_name(w.theme));
              } else if (w.kind == platform::WindowEvent::Kind::Destroyed) {
                listeners->drop_webview(window.label);
              }
            },
            [](const auto&) {},
        },
        event);
  };
  return {
      .commands =
          {
              {"version", reply([](CommandContext& s) {
                 return json(s.context().package.version.to_string());
               })},
              {"name", reply([](CommandContext& s) { return json(s.context().package.name); })},
              {"shell_version", reply([](CommandContext&) { return json(TALMO_SHELL_VERSION); })},
              {"identifier", reply([](CommandContext& s) {
                 return json(s.context().config.identity.identifier);
               })},
              // This build is distributed as a Debian package.
              {"bundle_type", reply([](CommandContext&) { return json("deb"); })},
              {"register_listener",
               compute([listeners](CommandContext& ctx, const BridgeRequest& request) -> Answer {
                 TALMO_TRY(event, read_argument<std::string>(request, "event"));
                 // Refused here because a listener under another name would take up a place and
                 // never be sent anything.
                 if (!known_app_event(event))
                   return fail("unknown app event `" + event + "`, expected reopen or theme");
                 TALMO_TRY(channel, read_channel(request, "handler", ctx.pages(),
                                                 ctx.state().get<ChannelDataQueue>()));
                 TALMO_TRY(id, listeners->add(event, std::move(channel)));
                 return json(id);
               })},
              {"remove_listener",
               compute([listeners](CommandContext&, const BridgeRequest& request) -> Answer {
                 TALMO_TRY(event, read_argument<std::string>(request, "event"));
                 TALMO_TRY(id, read_argument<uint32_t>(request, "id"));
                 if (!listeners->remove(event, id))
                   return fail("app listener " + std::to_string(id) + " of event `" + event +
                               "` not found");
                 return json(nullptr);
               })},
          },
      .on_event = on_event,
  };
}

}  // namespace talmo::core
