#include "plugins/deep_link.h"

#include "app/app_shell.h"
#include "app/plugin_registry.h"
#include "base/url.h"
#include "bridge/events.h"
#include "plugins/core/command_table.h"

namespace talmo {
namespace {

// Scheme registration at run time does not exist on this platform; the
// desktop file declares the scheme instead.
constexpr const char* kUnsupported = "unsupported platform";

class DeepLinkPlugin final : public Plugin {
 public:
  DeepLinkPlugin()
      : commands_(core::serve({
            {"get_current",
             [](AppShell& shell, const BridgeRequest&, const Responder& responder) {
               auto current = shell.state().get<DeepLinkState>().current();
               responder.respond(BridgeResponse::ok(current ? nlohmann::json(*current)
                                                            : nlohmann::json(nullptr)));
             }},
            {"register", unsupported},
            {"unregister", unsupported},
            {"is_registered", unsupported},
        })) {}

  std::string_view name() const override { return "deep-link"; }

  Result<void> initialize(AppShell& shell, const nlohmann::json& config) override {
    auto parsed = parse_deep_link_config(config);
    if (!parsed) return fail(config_section_error(name(), parsed.error().message));
    // The process's arguments are not consulted: URLs reach us only as events.
    shell.state().manage(std::make_shared<DeepLinkState>(std::move(parsed).value()));
    return {};
  }

  void on_event(AppShell& shell, LoopEvent& event) override {
    if (event.kind != LoopEvent::Kind::UrlsOpened) return;
    // Announce first, then remember; a failed emission still updates the list.
    (void)shell.events().emit(kDeepLinkEvent, nlohmann::ordered_json(event.urls));
    shell.state().get<DeepLinkState>().replace(event.urls);
  }

  bool handle(AppShell& shell, BridgeRequest& request, const Responder& responder) override {
    return commands_(shell, request, responder);
  }

 private:
  static void unsupported(AppShell&, const BridgeRequest&, const Responder& responder) {
    responder.reject(kUnsupported);
  }

  CommandHandler commands_;
};

}  // namespace

std::shared_ptr<Plugin> make_deep_link_plugin() {
  return std::make_shared<DeepLinkPlugin>();
}

bool will_continue_activity(std::string_view type) {
  return type == kBrowsingWebActivity;
}

bool continue_activity(std::string_view type, const std::optional<std::string>& webpage_url,
                       const std::function<void(std::vector<std::string>)>& deliver) {
  if (type != kBrowsingWebActivity || !webpage_url) return false;
  auto url = Url::parse(*webpage_url);
  if (!url) return false;
  deliver({url->href()});
  return true;
}

}  // namespace talmo
