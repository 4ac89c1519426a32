#include "plugins/deep_link.h"

#include "bridge/events.h"
#include "plugins/command_context.h"
#include "plugins/core/command_table.h"
#include "plugins/plugin.h"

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
             [](CommandContext& ctx, const BridgeRequest&, const Responder& responder) {
               auto current = ctx.state().get<DeepLinkState>().current();
               responder.respond(BridgeResponse::ok(current ? nlohmann::json(*current)
                                                            : nlohmann::json(nullptr)));
             }},
            {"register", unsupported},
            {"unregister", unsupported},
            {"is_registered", unsupported},
        })) {}

  std::string_view name() const override { return "deep-link"; }

  Result<void> initialize(CommandContext& ctx, const nlohmann::json& config) override {
    auto parsed = parse_deep_link_config(config);
    if (!parsed) return fail(config_section_error(name(), parsed.error().message));
    // The process's arguments are not consulted: URLs reach us only as events.
    ctx.state().manage(std::make_shared<DeepLinkState>(std::move(parsed).value()));
    return {};
  }

  void on_event(CommandContext& ctx, LoopEvent& event) override {
    auto* opened = std::get_if<loop::UrlsOpened>(&event);
    if (!opened) return;
    // Announce first, then remember; a failed emission still updates the list.
    (void)ctx.events().emit(kDeepLinkEvent, nlohmann::ordered_json(opened->urls));
    ctx.state().get<DeepLinkState>().replace(opened->urls);
  }

  bool handle(CommandContext& ctx, BridgeRequest& request, const Responder& responder) override {
    return commands_(ctx, request, responder);
  }

 private:
  static void unsupported(CommandContext&, const BridgeRequest&, const Responder& responder) {
    responder.reject(kUnsupported);
  }

  CommandHandler commands_;
};

}  // namespace

std::shared_ptr<Plugin> make_deep_link_plugin() {
  return std::make_shared<DeepLinkPlugin>();
}

}  // namespace talmo
