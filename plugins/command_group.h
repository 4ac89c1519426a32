#pragma once
// A plugin that is only a command group: a name, a handler and, for groups
// that react to the loop, an event hook.

#include <functional>
#include <memory>
#include <string>

#include "plugins/plugin.h"

namespace talmo {

using CommandHandler = std::function<bool(CommandContext&, BridgeRequest&, const Responder&)>;
using EventHook = std::function<void(CommandContext&, LoopEvent&)>;

class CommandGroup final : public Plugin {
 public:
  CommandGroup(std::string name, CommandHandler handler, EventHook on_event = {})
      : name_(std::move(name)), handler_(std::move(handler)), on_event_(std::move(on_event)) {}
  std::string_view name() const override { return name_; }
  bool handle(CommandContext& commands, BridgeRequest& request,
              const Responder& responder) override {
    return handler_ && handler_(commands, request, responder);
  }
  void on_event(CommandContext& commands, LoopEvent& event) override {
    if (on_event_) on_event_(commands, event);
  }

 private:
  std::string name_;
  CommandHandler handler_;
  EventHook on_event_;
};

}  // namespace talmo
