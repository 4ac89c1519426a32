#include "plugins/updater.h"

#include "plugins/command_context.h"
#include "plugins/core/command_table.h"
#include "plugins/plugin.h"

namespace talmo {
namespace {

// Checking, downloading and installing are not built; an authorised caller
// learns that plainly instead of waiting for a result that never comes.
constexpr const char* kUnavailable = "updates are not available in this build";

class UpdaterPlugin final : public Plugin {
 public:
  UpdaterPlugin()
      : commands_(core::serve({
            {"check", unavailable},
            {"download", unavailable},
            {"install", unavailable},
            {"download_and_install", unavailable},
        })) {}

  std::string_view name() const override { return "updater"; }

  // Reads the section only: no request, timer or file.
  Result<void> initialize(CommandContext& ctx, const nlohmann::json& config) override {
    auto parsed = parse_updater_config(config);
    if (!parsed) return fail(config_section_error(name(), parsed.error().message));
    ctx.state().manage(
        std::make_shared<UpdateServiceState>(UpdateServiceState{std::move(parsed).value()}));
    return {};
  }

  bool handle(CommandContext& ctx, BridgeRequest& request, const Responder& responder) override {
    return commands_(ctx, request, responder);
  }

 private:
  static void unavailable(CommandContext&, const BridgeRequest&, const Responder& responder) {
    responder.reject(kUnavailable);
  }

  CommandHandler commands_;
};

}  // namespace

std::shared_ptr<Plugin> make_updater_plugin() {
  return std::make_shared<UpdaterPlugin>();
}

}  // namespace talmo
