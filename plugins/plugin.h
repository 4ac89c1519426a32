#pragma once
// A plugin: a named unit that joins the application. Its commands form the
// command group of the same name.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/result.h"
#include "bridge/request.h"
#include "plugins/command_context.h"
#include "runtime/loop_event.h"

namespace talmo {

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string_view name() const = 0;
  // Called once at registration with the plugin's configuration section
  // (JSON null when it has none). An error text becomes the registration reason.
  virtual Result<void> initialize(CommandContext&, const nlohmann::json& config) {
    (void)config;
    return {};
  }
  virtual void on_event(CommandContext&, LoopEvent&) {}
  // Answers one command of this group; false when the name is unknown.
  virtual bool handle(CommandContext&, BridgeRequest&, const Responder&) { return false; }
  // Main-frame navigations; false refuses.
  virtual bool on_navigation(CommandContext&, const std::string& url) {
    (void)url;
    return true;
  }
};

// The reason given when a plugin's configuration section does not parse.
std::string config_section_error(std::string_view plugin, std::string_view parser_message);

}  // namespace talmo
