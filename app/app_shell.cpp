#include "app/app_shell.h"

#include "app/core_plugins.h"
#include "app/page_deliveries.h"
#include "base/fault.h"
#include "base/main_thread.h"
#include "base/trace.h"
#include "base/url.h"
#include "base/xdg.h"
#include "bridge/channel.h"
#include "bridge/events.h"
#include "bridge/page_bridge.h"
#include "config/app_scheme.h"
#include "host/menu_model.h"
#include "host/platform_menu.h"
#include "host/standard_menu.h"
#include "host/window_manager.h"

namespace talmo {
AppShell::AppShell(Context context, std::string invoke_key, ShellOptions options)
    : context_(std::move(context)),
      invoke_key_(std::move(invoke_key)),
      options_(std::move(options)) {}

// Defined where the types the header only forward-declares are complete, as the unique_ptr members
// need to delete them.
AppShell::~AppShell() = default;

Result<void> AppShell::build() {
  mark_main_thread();  // the loop will run on this thread
  // 1. The default application menu.
  menu_ = std::make_shared<MenuModel>(build_standard_menu(standard_menu_info(context_)));
  // 2. The platform loop (on the main thread).
  auto& p = options_.platform;
  if (p.id.empty()) p.id = context_.config.identity.identifier;
  if (p.data_dir.empty()) p.data_dir = xdg::data_home() + "/" + context_.config.identity.identifier;
  if (p.cache_dir.empty())
    p.cache_dir = xdg::cache_home() + "/" + context_.config.identity.identifier;
  // The engine-side helper drops longer texts before they are copied here.
  p.max_page_message_bytes = kMaxRequestBytes;
  p.bridge_scheme = kBridgeScheme;
  platform_ = options_.make_platform(p);
  deliveries_ = std::make_unique<PageDeliveries>(
      *platform_, [this](const std::string& label, DocumentToken document) -> platform::WebView* {
        // The engine side announces a document before anything of it reaches
        // us, over the one connection, so a document not yet known here is
        // no later one than the current.
        WindowRecord* r = windows_->find(label);
        return r && r->document() == document ? r->webview() : nullptr;
      });
  // 4. Managers over the context.
  events_ = std::make_unique<EventBus>(*this);
  bridge_ = std::make_unique<PageBridge>(
      *this, context_.capabilities, invoke_key_,
      [this](const std::string& group, BridgeRequest& request, const Responder& responder) {
        return route_to_group(group, request, responder);
      });
  windows_ = std::make_unique<WindowManager>(*this, WindowServices{.context = context_,
                                                                   .invoke_key = invoke_key_,
                                                                   .platform = *platform_,
                                                                   .state = state_,
                                                                   .events = *events_,
                                                                   .bridge = *bridge_});
  // 3 and 5. Menu activations reach the loop; the menu is installed.
  platform_->set_menu(to_platform_menu(*menu_), *this);
  trace("menu installed");
  // 6 and 7. Core command groups, then the channel queue and its group.
  if (auto ok = register_core_plugins(); !ok) return ok;
  // 8. Plugins given to the builder.
  for (auto& plugin : options_.plugins)
    if (auto ok = register_plugin(plugin); !ok) return ok;
  return {};
}

Result<void> AppShell::register_core_plugins() {
  for (auto& plugin : make_core_plugins())
    if (auto ok = register_plugin(std::move(plugin)); !ok) return ok;
  // The queue must be managed before requests arrive, because the channel group's handler fetches
  // it from the state each time.
  state_.manage(std::make_shared<ChannelDataQueue>());
  return register_plugin(make_channel_plugin());
}

Result<void> AppShell::register_plugin(std::shared_ptr<Plugin> plugin) {
  nlohmann::json config = context_.config.plugin_config(plugin->name());
  return plugins_.add(*this, std::move(plugin), config);
}

std::optional<bool> AppShell::route_to_group(const std::string& group, BridgeRequest& request,
                                             const Responder& responder) {
  auto plugin = plugins_.find(group);
  if (!plugin) return std::nullopt;
  return plugin->handle(*this, request, responder);
}

bool AppShell::allow_navigation(const std::string& url) {
  for (const auto& plugin : plugins_.snapshot())
    if (!plugin->on_navigation(*this, url)) return false;
  return true;
}

void AppShell::set_app_menu(std::shared_ptr<MenuModel> menu) {
  TALMO_ASSERT_MAIN_THREAD();
  menu_ = std::move(menu);
  platform_->set_menu(to_platform_menu(*menu_), *this);
}

int AppShell::run(int argc, char** argv) {
  // Arguments are only ever deep-link candidates: a path, an option (GLib's or
  // anyone's) or any other text that is no absolute URL is dropped here, so
  // the platform loop never sees it. Serialised URLs never start with "-".
  std::vector<std::string> urls;
  for (int i = 1; i < argc; ++i)
    if (auto url = Url::parse(argv[i])) urls.push_back(url->href());
  // Pointers are taken only once urls has stopped growing, since reallocation would invalidate
  // them. The closing null is not counted: a program name, one option and one absolute URL give
  // three entries and a count of 2.
  std::vector<char*> args{argv[0]};
  for (auto& url : urls) args.push_back(url.data());
  args.push_back(nullptr);
  return platform_->run(*this, int(args.size()) - 1, args.data());
}

void AppShell::deliver(LoopEvent& event) {
  TALMO_ASSERT_MAIN_THREAD();
  for (const auto& plugin : plugins_.snapshot()) plugin->on_event(*this, event);
  if (options_.callback) options_.callback(*this, event);
}

void AppShell::request_exit(std::optional<int> code) {
  LoopEvent event = loop::ExitRequested{.exit_code = code};
  deliver(event);
  if (!std::get<loop::ExitRequested>(event).exit_prevented) platform_->exit(code.value_or(0));
}

Result<void> AppShell::setup_step() {
  for (const auto& entry : context_.config.windows) {
    if (!entry.create) continue;
    if (auto ok = windows_->create(entry); !ok) return ok;
  }
  // The compiled-in assets need no preparation.
  if (auto hook = std::exchange(options_.setup, nullptr)) {
    if (auto ok = hook(*this); !ok)
      return fail("error encountered during setup hook: " + ok.error().message);
  }
  // On screen only now, in the same turn: the hook's navigation reaches the
  // network first, and nothing a page or plugin sees comes between the two.
  windows_->for_each([](WindowRecord& r) { r.window().show(); });
  return {};
}

void AppShell::on_launched() {
  if (auto ok = setup_step(); !ok) fault("Failed to setup app: " + ok.error().message);
  LoopEvent ready = loop::Ready{};
  deliver(ready);
  trace("ready");
}

void AppShell::on_urls_opened(const std::vector<std::string>& urls) {
  loop::UrlsOpened opened;
  for (const auto& text : urls)
    if (auto url = Url::parse(text)) opened.urls.push_back(url->href());  // others are dropped
  LoopEvent event = std::move(opened);
  deliver(event);
}

void AppShell::on_reopen(bool has_visible_windows) {
  LoopEvent event = loop::Reopen{.has_visible_windows = has_visible_windows};
  deliver(event);
}

void AppShell::on_will_terminate() {
  exit_sequence();
}

void AppShell::on_network_changed(bool available) {
  windows_->for_each([available](WindowRecord& record) { record.on_network_changed(available); });
}

void AppShell::exit_sequence() {
  if (std::exchange(exited_, true)) return;
  LoopEvent exit = loop::Exit{};
  deliver(exit);
  resources_.clear();
  windows_->for_each([](WindowRecord& r) { r.window_resources().clear(); });
  windows_->for_each([](WindowRecord& r) { r.webview_resources().clear(); });
}

namespace {

std::optional<platform::EditingCommand> editing_command(platform::MenuAction action) {
  using A = platform::MenuAction;
  using E = platform::EditingCommand;
  switch (action) {
    case A::Undo:
      return E::Undo;
    case A::Redo:
      return E::Redo;
    case A::Cut:
      return E::Cut;
    case A::Copy:
      return E::Copy;
    case A::Paste:
      return E::Paste;
    case A::SelectAll:
      return E::SelectAll;
    default:
      return std::nullopt;
  }
}

}  // namespace

void AppShell::on_menu_action(platform::MenuAction action, const std::string& item_id) {
  using A = platform::MenuAction;
  switch (action) {
    case A::Custom: {
      LoopEvent event = loop::MenuEvent{.menu_id = item_id};
      deliver(event);
      return;
    }
    case A::Quit:
      return platform_->exit(0);  // no close request on this path
    case A::Hide:
      return platform_->hide_windows();
    // Other applications' windows are not ours to hide here; minimising our
    // own would do the opposite of what was asked. The platform shows About itself.
    case A::HideOthers:
    case A::About:
      return;
    default:
      break;
  }
  // The rest act on the focused window (here: the first window that is focused, else any).
  WindowRecord* target = nullptr;
  windows_->for_each([&](WindowRecord& r) {
    if (!target || r.window().is_focused()) target = &r;
  });
  if (!target) return;
  if (action == A::CloseWindow) return target->window().request_close();
  if (action == A::Minimize) return target->window().minimize();
  if (action == A::Zoom) return target->window().toggle_maximize();
  if (action == A::Fullscreen) return target->window().toggle_fullscreen();
  if (auto command = editing_command(action); command && target->webview())
    target->webview()->execute_editing_command(*command);
}

void AppShell::handle_page_message(const std::string& label, DocumentToken document,
                                   std::string_view message, std::string frame_url) {
  deliveries_->promptly(
      [&] { bridge_->handle_message(label, document, message, std::move(frame_url)); });
}

// These come from any thread: they see the web views as their directory
// does, never the window table.
Result<void> AppShell::eval(std::string_view webview_label, DocumentToken document,
                            std::string script) {
  if (!windows_->open_webviews().contains(webview_label))
    return fail("webview `" + std::string(webview_label) + "` not found");
  deliveries_->script(webview_label, document, std::move(script));
  return {};
}

Result<void> AppShell::call(std::string_view webview_label, DocumentToken document,
                            std::string call) {
  if (!windows_->open_webviews().contains(webview_label))
    return fail("webview `" + std::string(webview_label) + "` not found");
  deliveries_->call(webview_label, document, std::move(call));
  return {};
}

std::vector<std::string> AppShell::webview_labels() const {
  return windows_->open_webviews().labels();
}

bool AppShell::has_webview(std::string_view webview_label) const {
  return windows_->open_webviews().contains(webview_label);
}

DocumentToken AppShell::document(std::string_view webview_label) const {
  return windows_->open_webviews().document(webview_label);
}

}  // namespace talmo
