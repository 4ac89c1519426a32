#pragma once
// The menu bar the shell installs when the application brings none of its own.

#include <optional>
#include <string>

#include "config/context.h"
#include "host/menu_model.h"

namespace talmo {

struct StandardMenuInfo {
  std::string app_name;                                 // product name, shown in the labels
  std::string version;                                  // package version text
  std::optional<std::string> copyright = std::nullopt;  // bundle copyright, when configured
  std::optional<std::string> publisher = std::nullopt;  // bundle publisher, when configured
};

// What the standard menu shows of the application, read from its context.
StandardMenuInfo standard_menu_info(const Context& context);

// Application menu, File, Edit, View, Window and Help, in that order.
MenuModel build_standard_menu(const StandardMenuInfo& info);

}  // namespace talmo
