#include "host/accelerator.h"

#include <array>
#include <cctype>
#include <optional>
#include <utility>

#include "base/headers.h"

namespace talmo {
namespace {

constexpr size_t kMaxAcceleratorLength = 128;

// Named keys: accepted spellings, canonical name, GTK key name.
struct NamedKey {
  std::string_view spelling, name, gtk;
};
constexpr std::array<NamedKey, 19> kNamedKeys{{
    {"enter", "Enter", "Return"},
    {"return", "Enter", "Return"},
    {"space", "Space", "space"},
    {"tab", "Tab", "Tab"},
    {"escape", "Escape", "Escape"},
    {"esc", "Escape", "Escape"},
    {"backspace", "Backspace", "BackSpace"},
    {"delete", "Delete", "Delete"},
    {"del", "Delete", "Delete"},
    {"insert", "Insert", "Insert"},
    {"home", "Home", "Home"},
    {"end", "End", "End"},
    {"pageup", "PageUp", "Page_Up"},
    {"pagedown", "PageDown", "Page_Down"},
    {"up", "Up", "Up"},
    {"down", "Down", "Down"},
    {"left", "Left", "Left"},
    {"right", "Right", "Right"},
    {"plus", "+", "plus"},
}};

// GTK names keys by keysym, so punctuation needs its keysym name.
constexpr std::array<std::pair<char, std::string_view>, 22> kPunctuation{{
    {'+', "plus"},        {'-', "minus"},       {'=', "equal"},       {',', "comma"},
    {'.', "period"},      {'/', "slash"},       {'\\', "backslash"},  {';', "semicolon"},
    {'\'', "apostrophe"}, {'`', "grave"},       {'[', "bracketleft"}, {']', "bracketright"},
    {'!', "exclam"},      {'@', "at"},          {'#', "numbersign"},  {'$', "dollar"},
    {'%', "percent"},     {'^', "asciicircum"}, {'&', "ampersand"},   {'*', "asterisk"},
    {'(', "parenleft"},   {')', "parenright"},
}};

std::optional<std::string_view> punctuation_name(char c) {
  for (const auto& [ch, name] : kPunctuation)
    if (ch == c) return name;
  return std::nullopt;
}

// A function key "F1".."F24", in any case.
std::optional<std::string> function_key(std::string_view token) {
  if (token.size() < 2 || token.size() > 3 || (token[0] != 'f' && token[0] != 'F'))
    return std::nullopt;
  int number = 0;
  for (char c : token.substr(1)) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
  }
  if (token[1] == '0' || number < 1 || number > 24) return std::nullopt;
  return "F" + std::to_string(number);
}

std::optional<std::string> parse_key(std::string_view token) {
  if (token.size() == 1) {
    unsigned char c = static_cast<unsigned char>(token[0]);
    if (std::isalnum(c)) return std::string(1, static_cast<char>(std::tolower(c)));
    if (punctuation_name(token[0])) return std::string(token);
    return std::nullopt;
  }
  if (auto f = function_key(token)) return f;
  for (const auto& key : kNamedKeys)
    if (equals_ignoring_ascii_case(token, key.spelling)) return std::string(key.name);
  return std::nullopt;
}

// Sets the modifier that the token names; false if it names none.
bool apply_modifier(std::string_view token, Shortcut& shortcut) {
  auto is = [&](std::initializer_list<std::string_view> names) {
    for (auto name : names)
      if (equals_ignoring_ascii_case(token, name)) return true;
    return false;
  };
  if (is({"shift"})) {
    shortcut.shift = true;
  } else if (is({"control", "ctrl"})) {
    shortcut.control = true;
  } else if (is({"alt", "option"})) {
    shortcut.alt = true;
  } else if (is({"super", "cmd", "command", "meta", "cmdorctrl", "commandorcontrol", "cmdorcontrol",
                 "commandorctrl"})) {
    shortcut.super = true;
  } else {
    return false;
  }
  return true;
}

}  // namespace

Result<Shortcut> parse_accelerator(std::string_view text) {
  if (text.size() > kMaxAcceleratorLength) return fail("accelerator is too long");
  auto invalid = [&](std::string why) {
    return fail("invalid accelerator `" + std::string(text) + "`: " + why);
  };
  Shortcut shortcut;
  size_t start = 0;
  for (;;) {
    size_t end = text.find('+', start);
    bool last = end == std::string_view::npos;
    std::string_view token = text.substr(start, last ? std::string_view::npos : end - start);
    if (token.empty()) return invalid("empty part");
    if (last) {
      auto key = parse_key(token);
      if (!key) return invalid("unknown key `" + std::string(token) + "`");
      shortcut.key = std::move(*key);
      return shortcut;
    }
    if (!apply_modifier(token, shortcut))
      return invalid("unknown modifier `" + std::string(token) + "`");
    start = end + 1;
  }
}

std::string gtk_accelerator(const Shortcut& shortcut) {
  std::string out;
  if (shortcut.shift) out += "<Shift>";
  if (shortcut.control) out += "<Control>";
  if (shortcut.alt) out += "<Alt>";
  if (shortcut.super) out += "<Primary>";
  if (shortcut.key.size() == 1) {
    auto name = punctuation_name(shortcut.key[0]);
    out += name ? std::string(*name) : shortcut.key;
  } else if (shortcut.key.starts_with('F')) {
    out += shortcut.key;
  } else {
    for (const auto& key : kNamedKeys)
      if (key.name == shortcut.key) {
        out += key.gtk;
        break;
      }
  }
  return out;
}

}  // namespace talmo
