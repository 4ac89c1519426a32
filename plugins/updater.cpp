#include "plugins/updater.h"

#include "app/app_shell.h"
#include "app/plugin_registry.h"
#include "plugins/core/command_table.h"

namespace talmo {
namespace {

// Checking, downloading and installing are not built; an authorised caller
// learns that plainly instead of waiting for a result that never comes.
constexpr const char* kUnavailable = "updates are not available in this build";

class UpdaterPlugin final : public Plugin {
 public:
  explicit UpdaterPlugin(UpdaterOptions options)
      : options_(std::move(options)),
        commands_(core::serve({
            {"check", unavailable},
            {"download", unavailable},
            {"install", unavailable},
            {"download_and_install", unavailable},
        })) {}

  std::string_view name() const override { return "updater"; }

  // Reads the section only: no request, timer or file.
  Result<void> initialize(AppShell& shell, const nlohmann::json& config) override {
    auto parsed = parse_updater_config(config);
    if (!parsed) return fail(config_section_error(name(), parsed.error().message));
    shell.state().manage(std::make_shared<UpdateServiceState>(
        UpdateServiceState{std::move(parsed).value(), options_}));
    return {};
  }

  bool handle(AppShell& shell, BridgeRequest& request, const Responder& responder) override {
    return commands_(shell, request, responder);
  }

 private:
  static void unavailable(AppShell&, const BridgeRequest&, const Responder& responder) {
    responder.reject(kUnavailable);
  }

  UpdaterOptions options_;
  CommandHandler commands_;
};

}  // namespace

std::shared_ptr<Plugin> make_updater_plugin(UpdaterOptions options) {
  return std::make_shared<UpdaterPlugin>(std::move(options));
}

}  // namespace talmo
