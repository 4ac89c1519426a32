/*
 * Renders a shortcut as modifier tags in a fixed order followed by one key name. The key is a
 * variant, and overload resolution picks the naming rule for the type it holds.
 */
#include "platform/gtk/accelerator_syntax.h"

#include <array>
#include <iterator>
#include <string_view>
#include <utility>

namespace talmo::platform::gtk {
namespace {

// GTK names keys by keysym, so punctuation needs its keysym name.
constexpr std::array<std::pair<char, std::string_view>, 22> kPunctuation{{
    {'+', "plus"},        {'-', "minus"},       {'=', "equal"},       {',', "comma"},
    {'.', "period"},      {'/', "slash"},       {'\\', "backslash"},  {';', "semicolon"},
    {'\'', "apostrophe"}, {'`', "grave"},       {'[', "bracketleft"}, {']', "bracketright"},
    {'!', "exclam"},      {'@', "at"},          {'#', "numbersign"},  {'$', "dollar"},
    {'%', "percent"},     {'^', "asciicircum"}, {'&', "ampersand"},   {'*', "asterisk"},
    {'(', "parenleft"},   {')', "parenright"},
}};

std::string key_name(char key) {
  for (const auto& [c, name] : kPunctuation)
    if (c == key) return std::string(name);
  // Characters outside the table, such as letters and digits, stand for themselves.
  return std::string(1, key);
}

std::string key_name(FunctionKey key) {
  return "F" + std::to_string(key.number);
}

std::string key_name(NamedKey key) {
  // In the order of the enumeration.
  static constexpr std::string_view kNames[] = {
      "Return", "space",   "Tab",       "Escape", "BackSpace", "Delete", "Insert", "Home",
      "End",    "Page_Up", "Page_Down", "Up",     "Down",      "Left",   "Right"};
  // Catches a list of the wrong length, but not names in the wrong order.
  static_assert(std::size(kNames) == static_cast<size_t>(NamedKey::Right) + 1);
  return std::string(kNames[static_cast<size_t>(key)]);
}

}  // namespace

std::string accelerator_syntax(const Shortcut& shortcut) {
  std::string out;
  if (shortcut.shift) out += "<Shift>";
  if (shortcut.control) out += "<Control>";
  if (shortcut.alt) out += "<Alt>";
  if (shortcut.super) out += "<Primary>";
  // Each type the variant can hold needs a matching overload, or this won't compile. Alt with
  // function key 5 gives "<Alt>F5".
  out += std::visit([](auto key) { return key_name(key); }, shortcut.key);
  return out;
}

}  // namespace talmo::platform::gtk
