#pragma once
// AppShell: the one object that holds the running application together —
// context, platform loop, plugins, managed state, windows and resources.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/plugin_registry.h"
#include "bridge/page_host.h"
#include "config/context.h"
#include "host/window_host.h"
#include "host/window_manager.h"
#include "platform/platform.h"
#include "plugins/command_context.h"
#include "runtime/loop_event.h"
#include "runtime/managed_state.h"
#include "runtime/resource_table.h"

namespace talmo {

class AppShell;
class EventBus;
class MenuModel;
class PageBridge;
class PageDeliveries;

using SetupHook = std::function<Result<void>(AppShell&)>;
using AppCallback = std::function<void(AppShell&, LoopEvent&)>;

// What the entry point (or a test host) hands the builder.
struct ShellOptions {
  SetupHook setup;                               // runs once after the windows exist
  std::vector<std::shared_ptr<Plugin>> plugins;  // initialised after the core plugins
  AppCallback callback;                          // sees every event after the plugins
  platform::AppOptions platform;                 // directories are derived when empty
  // Makes the platform loop; the backend is chosen by whoever links AppShell.
  std::function<std::unique_ptr<platform::App>(platform::AppOptions)> make_platform;
};

// The composition root: it implements what the lower layers ask of the
// application (PageHost, WindowHost) and is the CommandContext plugins are
// handed.
class AppShell final : public platform::AppDelegate,
                       public platform::MenuDelegate,
                       public PageHost,
                       public WindowHost,
                       public CommandContext {
 public:
  AppShell(Context context, std::string invoke_key, ShellOptions options);
  ~AppShell() override;

  // Puts AppShell together: menu, platform loop, core plugins, builder plugins.
  Result<void> build();
  // Runs the loop; returns the process exit status.
  int run(int argc, char** argv);

  const std::string& invoke_key() const { return invoke_key_; }
  PluginRegistry& plugins() { return plugins_; }
  // What plugins and command groups are handed.
  CommandContext& commands() { return *this; }
  MenuModel& menu() { return *menu_; }

  // CommandContext
  const Context& context() const override { return context_; }
  // Known once build() ran.
  const std::string& data_dir() const override { return options_.platform.data_dir; }
  platform::App& platform() override { return *platform_; }
  PageHost& pages() override { return *this; }
  EventBus& events() override { return *events_; }
  WindowManager& windows() override { return *windows_; }
  ResourceTable& resources() override { return resources_; }
  ManagedState& state() override { return state_; }
  std::shared_ptr<MenuModel> app_menu() const override { return menu_; }
  void set_app_menu(std::shared_ptr<MenuModel> menu) override;

  // Registers a plugin with its `plugins.<name>` section.
  Result<void> register_plugin(std::shared_ptr<Plugin> plugin);
  // Hands an event to every plugin in registration order, then the callback.
  void deliver(LoopEvent& event) override;
  // The last window is gone (or a page asked): exit unless a hook prevents it.
  void request_exit(std::optional<int> code) override;
  // WindowHost
  void handle_page_message(const std::string& label, DocumentToken document,
                           std::string_view message, std::string frame_url) override;
  std::vector<std::string> group_names() const override { return plugins_.names(); }
  bool allow_navigation(const std::string& url) override;

  // platform::AppDelegate
  void on_launched() override;
  void on_urls_opened(const std::vector<std::string>& urls) override;
  void on_reopen(bool has_visible_windows) override;
  void on_will_terminate() override;
  void on_network_changed(bool available) override;
  // platform::MenuDelegate
  void on_menu_action(platform::MenuAction action, const std::string& item_id) override;
  // PageHost
  Result<void> eval(std::string_view webview_label, DocumentToken document,
                    std::string script) override;
  Result<void> call(std::string_view webview_label, DocumentToken document,
                    std::string call) override;
  std::vector<std::string> webview_labels() const override;
  bool has_webview(std::string_view webview_label) const override;
  DocumentToken document(std::string_view webview_label) const override;

 private:
  Result<void> setup_step();
  Result<void> register_core_plugins();
  std::optional<bool> route_to_group(const std::string& group, BridgeRequest& request,
                                     const Responder& responder);
  void exit_sequence();

  Context context_;
  std::string invoke_key_;
  ShellOptions options_;
  std::unique_ptr<platform::App> platform_;
  PluginRegistry plugins_;
  ManagedState state_;
  ResourceTable resources_;
  std::unique_ptr<EventBus> events_;
  std::unique_ptr<WindowManager> windows_;
  std::unique_ptr<PageBridge> bridge_;
  std::unique_ptr<PageDeliveries> deliveries_;
  std::shared_ptr<MenuModel> menu_;
  bool exited_ = false;
};

}  // namespace talmo
