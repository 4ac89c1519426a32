// The end-to-end test host: the real application code on the real GTK
// backend, with a test context (its own service origin, windows and plugin
// sections) and a line protocol on stdin/stdout through which a test drives it
// as the operating system and the user would.
//
// Settings come from the environment, because the command line carries only
// URLs, as the desktop passes them:
//   TALMO_TEST_APP_ID        application id (per test, so instances never meet by accident)
//   TALMO_TEST_CERT          PEM certificate trusted for localhost
//   TALMO_TEST_WINDOWS       JSON array of window descriptions replacing the window list
//   TALMO_TEST_PLUGINS       JSON object replacing the `plugins` sections
//   TALMO_TEST_SETUP         "default", "none" or "fail:<message>"
//   TALMO_TEST_CONTEXT_FAULT set: the context builder fails
//   TALMO_TEST_PREVENT_EXIT  set: the recorder plugin prevents exit requests
//   TALMO_TEST_ALLOW         JSON array of command keys granted to local pages of `main`
//   TALMO_TEST_RETRY_MS      "<first>,<longest>": the pauses between tries to reach the service
//   TALMO_TEST_CONTROL_FDS   "<in>,<out>": commands and answers on these descriptors instead
//                            of stdin/stdout (for starts with the standard streams closed)
//
// Output: one JSON object per line: {"event": ...} for loop events, and
// {"id": N, "ok": ..., "value"|"error": ...} answering commands.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "app/app_shell.h"
#include "app/run.h"
#include "app/setup_hook.h"
#include "base/url.h"
#include "base/xdg.h"
#include "bridge/events.h"
#include "host/window_manager.h"
#include "tests/e2e/host/host_ops.h"

namespace talmo {
namespace testhost {
namespace {

std::map<std::string, HostOp>& ops() {
  static std::map<std::string, HostOp> table;
  return table;
}

std::vector<PluginFactory>& plugin_factories() {
  static std::vector<PluginFactory> list;
  return list;
}

}  // namespace

RegisterOp::RegisterOp(std::string name, HostOp op) {
  // Two test files claiming one name would make one of them test the other's op.
  if (!ops().emplace(name, std::move(op)).second) {
    std::fprintf(stderr, "test host: operation `%s` registered twice\n", name.c_str());
    std::abort();
  }
}
RegisterPlugin::RegisterPlugin(PluginFactory factory) {
  plugin_factories().push_back(std::move(factory));
}

namespace {

struct ControlChannel {
  int in = STDIN_FILENO, out = STDOUT_FILENO;
};

// Set up at the start of main; close-on-exec, so the engine's processes never
// hold the test's pipes open.
const ControlChannel& control_channel() {
  static const ControlChannel channel = [] {
    ControlChannel c;
    const char* fds = std::getenv("TALMO_TEST_CONTROL_FDS");
    if (!fds || std::sscanf(fds, "%d,%d", &c.in, &c.out) != 2) return ControlChannel{};
    fcntl(c.in, F_SETFD, FD_CLOEXEC);
    fcntl(c.out, F_SETFD, FD_CLOEXEC);
    return c;
  }();
  return channel;
}

}  // namespace

void print(const json& line) {
  static std::mutex output_mutex;
  std::lock_guard lock(output_mutex);
  std::string text = line.dump() + "\n";
  for (size_t done = 0; done < text.size();) {
    ssize_t n = write(control_channel().out, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += size_t(n);
  }
}

}  // namespace testhost

namespace {

using json = nlohmann::json;
using testhost::print;

const char* env(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

std::string window_kind_name(platform::WindowEvent::Kind kind) {
  using K = platform::WindowEvent::Kind;
  switch (kind) {
    case K::Resized:
      return "resized";
    case K::Moved:
      return "moved";
    case K::Focused:
      return "focused";
    case K::CloseRequested:
      return "close-requested";
    case K::Destroyed:
      return "destroyed";
    case K::ScaleChanged:
      return "scale-changed";
    case K::ThemeChanged:
      return "theme-changed";
  }
  return "?";
}

// Prints every loop event it sees, tagged with its own name.
class RecorderPlugin final : public Plugin {
 public:
  explicit RecorderPlugin(std::string name) : name_(std::move(name)) {}
  std::string_view name() const override { return name_; }
  void on_event(CommandContext&, LoopEvent& event) override {
    json line = std::visit(Overloaded{
                               [](const loop::Ready&) -> json {
                                 return {{"event", "ready"}};
                               },
                               [](loop::ExitRequested& request) -> json {
                                 if (env("TALMO_TEST_PREVENT_EXIT")) request.prevent_exit();
                                 return {{"event", "exit-requested"}};
                               },
                               [](const loop::Exit&) -> json {
                                 return {{"event", "exit"}};
                               },
                               [](const loop::WindowEvent& window) -> json {
                                 return {{"event", "window"},
                                         {"label", window.label},
                                         {"kind", window_kind_name(window.event.kind)},
                                         {"width", window.event.width},
                                         {"height", window.event.height}};
                               },
                               [](const loop::WebviewEvent& webview) -> json {
                                 return {{"event", "webview"},
                                         {"label", webview.label},
                                         {"kind", webview.event},
                                         {"url", webview.url}};
                               },
                               [](const loop::UrlsOpened& opened) -> json {
                                 return {{"event", "urls-opened"}, {"urls", opened.urls}};
                               },
                               [](const loop::Reopen&) -> json {
                                 return {{"event", "reopen"}};
                               },
                               [](const loop::MenuEvent& menu) -> json {
                                 return {{"event", "menu"}, {"id", menu.menu_id}};
                               },
                           },
                           event);
    line["plugin"] = name_;
    print(line);
  }

 private:
  std::string name_;
};

// The menu actions tests choose by name, as the menus' own actions are named.
platform::MenuAction menu_action(const std::string& name) {
  using A = platform::MenuAction;
  static const std::map<std::string, A> kActions = {{"custom", A::Custom},
                                                    {"quit", A::Quit},
                                                    {"close-window", A::CloseWindow},
                                                    {"minimize", A::Minimize},
                                                    {"zoom", A::Zoom},
                                                    {"fullscreen", A::Fullscreen},
                                                    {"hide", A::Hide},
                                                    {"undo", A::Undo},
                                                    {"redo", A::Redo},
                                                    {"cut", A::Cut},
                                                    {"copy", A::Copy},
                                                    {"paste", A::Paste},
                                                    {"select-all", A::SelectAll}};
  auto it = kActions.find(name);
  if (it == kActions.end()) throw std::runtime_error("unknown menu action " + name);
  return it->second;
}

json answer(AppShell& shell, const json& command) {
  const std::string op = command.value("op", "");
  WindowRecord* main = shell.windows().find(command.value("label", "main"));
  if (auto it = testhost::ops().find(op); it != testhost::ops().end())
    return it->second(shell, command);
  if (op == "plugins") return shell.plugins().names();
  if (op == "windows") return shell.windows().labels();
  if (op == "quit") return shell.on_menu_action(platform::MenuAction::Quit, ""), nullptr;
  if (op == "menu")
    return shell.on_menu_action(menu_action(command.at("action")), command.value("item", "")),
           nullptr;
  if (op == "reopen") return shell.on_reopen(true), nullptr;
  if (op == "open")
    return shell.on_urls_opened(command.at("urls").get<std::vector<std::string>>()), nullptr;
  if (op == "register-late")
    return json(shell.register_plugin(std::make_shared<RecorderPlugin>(command.at("name"))).ok());
  if (!main) throw std::runtime_error("no such window");
  if (op == "close") return main->window().request_close(), nullptr;
  if (op == "title") return main->window().title();
  if (op == "uri") return main->webview()->uri();
  if (op == "navigate") return main->webview()->navigate(command.at("url")), nullptr;
  if (op == "resize")
    return main->window().set_size(command.at("width"), command.at("height")), nullptr;
  if (op == "size") {
    auto size = main->window().inner_size();
    return json{
        {"width", size.width}, {"height", size.height}, {"scale", main->window().scale_factor()}};
  }
  if (op == "focused") return main->window().is_focused();
  if (op == "emit")
    return shell.events().emit(command.at("name").get<std::string>(), command.at("payload")).ok();
  throw std::runtime_error("unknown op " + op);
}

// The next line from the command descriptor, without its newline; false at its end.
bool read_command(std::string& line) {
  static std::string buffer;
  size_t newline;
  while ((newline = buffer.find('\n')) == std::string::npos) {
    char chunk[4096];
    ssize_t n = read(testhost::control_channel().in, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    buffer.append(chunk, size_t(n));
  }
  line = buffer.substr(0, newline);
  buffer.erase(0, newline + 1);
  return true;
}

void serve_commands(AppShell* shell, platform::App* app) {
  std::string line;
  while (read_command(line)) {
    json command = json::parse(line, nullptr, false);
    if (command.is_discarded()) continue;
    json id = command.value("id", json());
    app->post([shell, command, id] {
      WindowRecord* main = shell->windows().find(command.value("label", "main"));
      if (command.value("op", "") == "eval") {
        if (!main || !main->webview())
          return print({{"id", id}, {"ok", false}, {"error", "no web view"}});
        main->webview()->evaluate_async(command.at("script"), [id](Result<std::string> result) {
          if (!result) return print({{"id", id}, {"ok", false}, {"error", result.error().message}});
          print({{"id", id}, {"ok", true}, {"value", json::parse(*result, nullptr, false)}});
        });
        return;
      }
      try {
        print({{"id", id}, {"ok", true}, {"value", answer(*shell, command)}});
      } catch (const std::exception& e) {
        print({{"id", id}, {"ok", false}, {"error", e.what()}});
      }
    });
  }
}

Result<Context> test_context() {
  if (env("TALMO_TEST_CONTEXT_FAULT")) return fail("test context refused to build");
  auto context = build_context();
  if (!context) return context;
  if (const char* windows = env("TALMO_TEST_WINDOWS")) {
    context->config.windows.clear();
    for (const auto& description : json::parse(windows)) {
      auto entry = parse_window_entry(description);
      if (!entry) return entry.error();
      context->config.windows.push_back(*entry);
    }
  }
  if (const char* allow = env("TALMO_TEST_ALLOW")) {
    for (const auto& key : json::parse(allow))
      if (auto ok = context->capabilities.allow_local(key.get<std::string>(), "main"); !ok)
        return ok.error();
  }
  if (const char* plugins = env("TALMO_TEST_PLUGINS")) {
    context->config.plugins.clear();
    // items() only refers to the object, so the parsed value must outlive the loop.
    const json sections = json::parse(plugins);
    for (const auto& [name, value] : sections.items()) context->config.plugins[name] = value;
  }
  return context;
}

}  // namespace
}  // namespace talmo

int main(int argc, char** argv) {
  using namespace talmo;
  testhost::control_channel();
  ShellOptions options;
  std::string setup = env("TALMO_TEST_SETUP") ? env("TALMO_TEST_SETUP") : "default";
  if (setup == "default") {
    RetryTiming retry;
    if (const char* pauses = env("TALMO_TEST_RETRY_MS")) {
      std::string text = pauses;
      retry.first = std::chrono::milliseconds(std::stoll(text));
      retry.longest = std::chrono::milliseconds(std::stoll(text.substr(text.find(',') + 1)));
    }
    options.setup = make_setup_hook(TALMO_TEST_SERVICE_ORIGIN, retry);
  } else if (setup.rfind("fail:", 0) == 0) {
    options.setup = [message = setup.substr(5)](AppShell&) -> Result<void> {
      return fail(message);
    };
  }
  options.plugins.push_back(std::make_shared<RecorderPlugin>("recorder"));
  for (const auto& factory : testhost::plugin_factories()) options.plugins.push_back(factory());
  if (const char* id = env("TALMO_TEST_APP_ID")) options.platform.id = id;
  if (const char* cert = env("TALMO_TEST_CERT")) {
    options.platform.trusted_certificate_file = cert;
    options.platform.trusted_host = "localhost";
  }
  options.platform.webext_dir = TALMO_WEBEXT_DIR;
  // As the shipped executable does for its service.
  if (auto service = Url::parse(TALMO_TEST_SERVICE_ORIGIN))
    options.platform.prefetch_host = std::string(service->hostname());
  options.platform.mock_capture_devices = true;
  options.make_platform = platform::App::create;
  // The command reader starts once the shell exists; it only posts to the loop.
  options.callback = [started = false](AppShell& shell, LoopEvent& event) mutable {
    if (std::holds_alternative<loop::Ready>(event) && !started) {
      started = true;
      std::thread(serve_commands, &shell, &shell.platform()).detach();
    }
  };
  return run_shell(argc, argv, test_context, std::move(options));
}
