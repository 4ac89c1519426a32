#pragma once
// Keyboard shortcuts of menu items, read from the text pages give.

#include <string_view>

#include "base/result.h"
#include "platform/platform.h"

namespace talmo {

using platform::Shortcut;

// Parses texts such as "CmdOrCtrl+Shift+Z" or "Alt+F4": modifiers, then one
// key, joined by "+", without regard to case. "Cmd", "Command", "Super",
// "Meta" and "CmdOrCtrl" all mean Command; "Option" means Alt; "Plus" is "+".
Result<Shortcut> parse_accelerator(std::string_view text);

}  // namespace talmo
