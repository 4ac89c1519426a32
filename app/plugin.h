#pragma once
// A plugin: a named unit that joins AppShell. Its commands form the command
// group of the same name.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "app/loop_event.h"
#include "base/result.h"
#include "bridge/request.h"

namespace talmo {

class AppShell;

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string_view name() const = 0;
  // Called once at registration with the plugin's configuration section
  // (JSON null when it has none). An error text becomes the registration reason.
  virtual Result<void> initialize(AppShell&, const nlohmann::json& config) {
    (void)config;
    return {};
  }
  virtual void on_event(AppShell&, LoopEvent&) {}
  // Answers one command of this group; false when the name is unknown.
  virtual bool handle(AppShell&, BridgeRequest&, const Responder&) { return false; }
  // Main-frame navigations; false refuses.
  virtual bool on_navigation(AppShell&, const std::string& url) {
    (void)url;
    return true;
  }
};

// The reason given when a plugin's configuration section does not parse.
std::string config_section_error(std::string_view plugin, std::string_view parser_message);

}  // namespace talmo
