#pragma once
// Keyboard shortcuts of menu items: a modifier set and one physical key.

#include <string>
#include <string_view>

#include "base/result.h"

namespace talmo {

struct Shortcut {
  bool shift = false;
  bool control = false;
  bool alt = false;    // Option
  bool super = false;  // Command; the primary modifier on this desktop
  // A printable key as its lower-case character ("z", "1", ","), or a named
  // key: "F1".."F24", "Enter", "Space", "Tab", "Escape", "Backspace", "Delete",
  // "Insert", "Home", "End", "PageUp", "PageDown", "Up", "Down", "Left", "Right".
  std::string key;

  bool operator==(const Shortcut&) const = default;
};

// Parses texts such as "CmdOrCtrl+Shift+Z" or "Alt+F4": modifiers, then one
// key, joined by "+", without regard to case. "Cmd", "Command", "Super",
// "Meta" and "CmdOrCtrl" all mean Command; "Option" means Alt; "Plus" is "+".
Result<Shortcut> parse_accelerator(std::string_view text);

// The shortcut in GTK accelerator syntax, Command as the primary modifier:
// Shift+Command+Z gives "<Shift><Primary>z".
std::string gtk_accelerator(const Shortcut& shortcut);

}  // namespace talmo
