/*
 * Turns a menu shortcut's text into a Shortcut, or into an error text. The parser walks the text
 * once from left to right and cuts it at each plus sign: a part before the last must set a
 * modifier flag, and the last part must name the key. The helpers report a miss as nullopt or
 * false and leave the wording of the error to the parser.
 */
#include "host/accelerator.h"

#include <array>
#include <cctype>
#include <optional>
#include <utility>

#include "base/headers.h"

namespace talmo {
namespace {

constexpr size_t kMaxAcceleratorLength = 128;

using platform::FunctionKey;
using platform::NamedKey;

// Named keys by their accepted spellings.
constexpr std::array<std::pair<std::string_view, NamedKey>, 18> kNamedKeys{{
    {"enter", NamedKey::Enter},
    {"return", NamedKey::Enter},
    {"space", NamedKey::Space},
    {"tab", NamedKey::Tab},
    {"escape", NamedKey::Escape},
    {"esc", NamedKey::Escape},
    {"backspace", NamedKey::Backspace},
    {"delete", NamedKey::Delete},
    {"del", NamedKey::Delete},
    {"insert", NamedKey::Insert},
    {"home", NamedKey::Home},
    {"end", NamedKey::End},
    {"pageup", NamedKey::PageUp},
    {"pagedown", NamedKey::PageDown},
    {"up", NamedKey::Up},
    {"down", NamedKey::Down},
    {"left", NamedKey::Left},
    {"right", NamedKey::Right},
}};

// The punctuation a shortcut may name, as typed without a modifier of its own.
constexpr std::string_view kPunctuation = "+-=,./\\;'`[]!@#$%^&*()";

// A function key "F1".."F24", in any case.
std::optional<FunctionKey> function_key(std::string_view token) {
  // At most two digits can follow the F, so the number stays below 100 and cannot overflow.
  if (token.size() < 2 || token.size() > 3 || (token[0] != 'f' && token[0] != 'F'))
    return std::nullopt;
  int number = 0;
  for (char c : token.substr(1)) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
  }
  // The range alone would let "F05" through as 5, so a leading zero is refused separately.
  if (token[1] == '0' || number < 1 || number > 24) return std::nullopt;
  return FunctionKey{number};
}

std::optional<decltype(Shortcut::key)> parse_key(std::string_view token) {
  if (token.size() == 1) {
    // std::isalnum is undefined for most negative values, which a plain char may hold for
    // non-ASCII bytes.
    unsigned char c = static_cast<unsigned char>(token[0]);
    if (std::isalnum(c)) return static_cast<char>(std::tolower(c));
    if (kPunctuation.find(token[0]) != std::string_view::npos) return token[0];
    return std::nullopt;
  }
  if (auto f = function_key(token)) return *f;
  // A plus sign in the text always separates parts, so as a key it has to be spelled out, as in
  // "Ctrl+Plus".
  if (equals_ignoring_ascii_case(token, "plus")) return '+';
  for (const auto& [spelling, key] : kNamedKeys)
    if (equals_ignoring_ascii_case(token, spelling)) return key;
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
    // The either-or spellings set super as well, not control.
    shortcut.super = true;
  } else {
    return false;
  }
  return true;
}

}  // namespace

Result<Shortcut> parse_accelerator(std::string_view text) {
  // This error leaves the text out, so the messages below quote at most 128 bytes of it.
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
    // Catches empty text as well as "+A", "Ctrl+" and "Ctrl++".
    if (token.empty()) return invalid("empty part");
    // Position decides the role: "Shift" alone fails as an unknown key, and "A+Shift" fails with
    // `A` as an unknown modifier.
    if (last) {
      auto key = parse_key(token);
      if (!key) return invalid("unknown key `" + std::string(token) + "`");
      shortcut.key = *key;
      return shortcut;
    }
    if (!apply_modifier(token, shortcut))
      return invalid("unknown modifier `" + std::string(token) + "`");
    start = end + 1;
  }
}

}  // namespace talmo
