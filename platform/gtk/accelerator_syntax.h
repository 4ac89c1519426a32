#pragma once
// Shortcuts in GTK's accelerator syntax. Plain C++, so the rendering can be
// tested without a display.

#include <string>

#include "platform/platform.h"

namespace talmo::platform::gtk {

// Command is the primary modifier: Shift+Command+Z gives "<Shift><Primary>z".
std::string accelerator_syntax(const Shortcut& shortcut);

}  // namespace talmo::platform::gtk
