#pragma once
// A plugin that is only a command group: a name and a handler.

#include <functional>
#include <memory>
#include <string>

#include "app/plugin.h"

namespace talmo {

using CommandHandler = std::function<bool(AppShell&, BridgeRequest&, const Responder&)>;

class CommandGroup final : public Plugin {
 public:
  CommandGroup(std::string name, CommandHandler handler)
      : name_(std::move(name)), handler_(std::move(handler)) {}
  std::string_view name() const override { return name_; }
  bool handle(AppShell& shell, BridgeRequest& request, const Responder& responder) override {
    return handler_ && handler_(shell, request, responder);
  }

 private:
  std::string name_;
  CommandHandler handler_;
};

}  // namespace talmo
