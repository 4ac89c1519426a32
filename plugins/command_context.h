#pragma once
// What commands may reach: the few services command groups and plugins use.
// The composition root implements it over its own parts; commands never see
// the application object, so a group's reach is read off this one header.

#include <memory>
#include <string>

#include "bridge/page_host.h"
#include "config/context.h"
#include "host/window_access.h"
#include "platform/platform.h"
#include "runtime/managed_state.h"
#include "runtime/resource_table.h"

namespace talmo {

class EventBus;
class MenuModel;

class CommandContext {
 public:
  virtual ~CommandContext() = default;
  virtual const Context& context() const = 0;
  // Where the application keeps its own files (known once the loop is built).
  virtual const std::string& data_dir() const = 0;
  virtual platform::App& platform() = 0;
  virtual PageHost& pages() = 0;
  virtual EventBus& events() = 0;
  virtual WindowAccess& windows() = 0;
  virtual ResourceTable& resources() = 0;  // the application's own table
  virtual ManagedState& state() = 0;
  virtual std::shared_ptr<MenuModel> app_menu() const = 0;
  // Installs the menu bar and renders it at once (main thread).
  virtual void set_app_menu(std::shared_ptr<MenuModel> menu) = 0;
};

}  // namespace talmo
