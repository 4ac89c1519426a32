/*
 * Turns a JSON object into a WindowEntry, refusing unknown keys and values of the wrong kind.
 * parse_window_entry finds each key in kKeys, whose function pointer leads through read_member to
 * the read overload for the field's type; optional fields pass through one more overload that
 * defers to the inner type. A failing reader returns the text of what it expected, which ends up
 * in the error message. Keys missing from the description leave the entry's defaults in place.
 */
#include "config/window_entry.h"

#include <iterator>
#include <string_view>
#include <utility>

namespace talmo {
namespace {

using nlohmann::json;

// Each reader stores the value and returns nullptr, or returns what it
// expected when the JSON value does not fit.
using Expected = const char*;

Expected read(const json& v, bool& out) {
  if (!v.is_boolean()) return "a boolean";
  out = v.get<bool>();
  return nullptr;
}

// Integers are accepted as well as fractions, so 1200 is stored as 1200.0.
Expected read(const json& v, double& out) {
  if (!v.is_number()) return "a number";
  out = v.get<double>();
  return nullptr;
}

Expected read(const json& v, std::string& out) {
  if (!v.is_string()) return "a text";
  out = v.get<std::string>();
  return nullptr;
}

// Only the outer kind is checked; the members are copied unexamined.
Expected read(const json& v, json& out) {
  if (!v.is_object()) return "an object";
  out = v;
  return nullptr;
}

Expected read(const json& v, Url& out) {
  static constexpr Expected kExpected = "an absolute URL";
  if (!v.is_string()) return kExpected;
  auto url = Url::parse(v.get_ref<const std::string&>());
  if (!url) return kExpected;
  out = std::move(url).value();
  return nullptr;
}

// A number written as 12.0 is held as floating point and refused. The range is checked before the
// cast, which would otherwise turn 256 into 0. An unsigned value too large for int64_t becomes
// negative in the conversion and is refused as well.
bool read_byte(const json& v, uint8_t& out) {
  if (!v.is_number_integer()) return false;
  const auto n = v.get<int64_t>();
  if (n < 0 || n > 255) return false;
  out = static_cast<uint8_t>(n);
  return true;
}

// The length is compared first, so indexing stays within both arrays. A bad element can leave the
// output partly written, but parse_window_entry returns no entry after a failure.
Expected read(const json& v, std::array<uint8_t, 16>& out) {
  static constexpr Expected kExpected = "an array of 16 bytes";
  if (!v.is_array() || v.size() != out.size()) return kExpected;
  for (size_t i = 0; i < out.size(); ++i)
    if (!read_byte(v[i], out[i])) return kExpected;
  return nullptr;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Both notations fill the same four bytes. Alpha starts at 255, so a colour given with three
// components is opaque.
Expected read(const json& v, Rgba& out) {
  static constexpr Expected kExpected =
      "a colour: [r, g, b] or [r, g, b, a] bytes, or \"#rrggbb\" or \"#rrggbbaa\"";
  uint8_t bytes[4] = {0, 0, 0, 255};
  if (v.is_array()) {
    if (v.size() != 3 && v.size() != 4) return kExpected;
    for (size_t i = 0; i < v.size(); ++i)
      if (!read_byte(v[i], bytes[i])) return kExpected;
  } else if (v.is_string()) {
    const auto& s = v.get_ref<const std::string&>();
    // Seven characters are the # and three pairs, nine are the # and four pairs; no other length
    // gets through, so the loop cannot run past bytes[3].
    if ((s.size() != 7 && s.size() != 9) || s[0] != '#') return kExpected;
    // Pair i sits at positions 1 + 2i and 2 + 2i. In #12ff00, i = 1 reads f and f, giving 15 * 16
    // + 15 = 255, and the loop stops at i = 3 because 7 < 7 is false.
    for (size_t i = 0; 1 + 2 * i < s.size(); ++i) {
      const int hi = hex_digit(s[1 + 2 * i]), lo = hex_digit(s[2 + 2 * i]);
      if (hi < 0 || lo < 0) return kExpected;
      bytes[i] = static_cast<uint8_t>(hi * 16 + lo);
    }
  } else {
    return kExpected;
  }
  out = Rgba{bytes[0], bytes[1], bytes[2], bytes[3]};
  return nullptr;
}

// An object with exactly the two named numeric members.
bool read_pair(const json& v, const char* a, const char* b, double& out_a, double& out_b) {
  // A size of two with both names present rules out extra members. The presence checks must come
  // before v[a] and v[b], since operator[] on a const JSON object requires the key to exist.
  if (!v.is_object() || v.size() != 2 || !v.contains(a) || !v.contains(b)) return false;
  return read(v[a], out_a) == nullptr && read(v[b], out_b) == nullptr;
}

Expected read(const json& v, Position& out) {
  if (!read_pair(v, "x", "y", out.x, out.y)) return "an object with numbers `x` and `y`";
  return nullptr;
}

// The variant holds either the plain switch or a margin; the margin is read into a local first, so
// a failed read leaves the output unchanged.
Expected read(const json& v, std::variant<bool, Margin>& out) {
  if (v.is_boolean()) {
    out = v.get<bool>();
    return nullptr;
  }
  Margin margin;
  if (!read_pair(v, "width", "height", margin.width, margin.height))
    return "a boolean or an object with numbers `width` and `height`";
  out = margin;
  return nullptr;
}

// Left undefined on purpose of the lookup below: an enum field without its own specialisation does
// not compile.
template <class E>
struct EnumNames;
// Names are compared exactly, so Light is accepted and light is not. kExpected spells the names
// out again and has to change together with kValues.
template <>
struct EnumNames<Theme> {
  static constexpr std::pair<std::string_view, Theme> kValues[] = {{"Light", Theme::Light},
                                                                   {"Dark", Theme::Dark}};
  static constexpr Expected kExpected = "one of \"Light\", \"Dark\"";
};
template <>
struct EnumNames<TitleBarStyle> {
  static constexpr std::pair<std::string_view, TitleBarStyle> kValues[] = {
      {"Visible", TitleBarStyle::kVisible},
      {"Transparent", TitleBarStyle::kTransparent},
      {"Overlay", TitleBarStyle::kOverlay}};
  static constexpr Expected kExpected = "one of \"Visible\", \"Transparent\", \"Overlay\"";
};
template <>
struct EnumNames<BackgroundThrottling> {
  static constexpr std::pair<std::string_view, BackgroundThrottling> kValues[] = {
      {"disabled", BackgroundThrottling::kDisabled},
      {"suspend", BackgroundThrottling::kSuspend},
      {"throttle", BackgroundThrottling::kThrottle}};
  static constexpr Expected kExpected = "one of \"disabled\", \"suspend\", \"throttle\"";
};
template <>
struct EnumNames<ScrollBarStyle> {
  static constexpr std::pair<std::string_view, ScrollBarStyle> kValues[] = {
      {"default", ScrollBarStyle::kDefault}, {"fluentOverlay", ScrollBarStyle::kFluentOverlay}};
  static constexpr Expected kExpected = "one of \"default\", \"fluentOverlay\"";
};

// The constraint keeps this template to enum fields. A value that is not a text and a text that
// matches no name both fall through to the same message.
template <class E>
requires std::is_enum_v<E> Expected read(const json& v, E& out) {
  if (v.is_string()) {
    for (const auto& [name, value] : EnumNames<E>::kValues) {
      if (name == v.get_ref<const std::string&>()) {
        out = value;
        return nullptr;
      }
    }
  }
  return EnumNames<E>::kExpected;
}

// Optional values: null means "not set".
template <class T>
Expected read(const json& v, std::optional<T>& out) {
  // Null clears the field, whereas leaving the key out keeps its default. Fields that are not
  // optional have no such case, and their readers refuse null.
  if (v.is_null()) {
    out.reset();
    return nullptr;
  }
  T value{};
  // Overloads for plain types such as bool and double have to be declared above this template,
  // because a later declaration would be found only through the arguments' namespaces. The output
  // is assigned after the inner read has succeeded.
  if (Expected e = read(v, value)) return e;
  out = std::move(value);
  return nullptr;
}

struct Key {
  std::string_view name;
  Expected (*read)(const json&, WindowEntry&);
};

// Each member pointer yields a separate function with the same signature, which lets fields of
// different types share one table. The type of the member selects the read overload at compile
// time.
template <auto Member>
Expected read_member(const json& v, WindowEntry& entry) {
  return read(v, entry.*Member);
}

// Adding a field takes a row here, a new count below and, for a new type, a reader above. Names
// must be unique, as find_key returns the first match.
constexpr Key kKeys[] = {
    {"label", read_member<&WindowEntry::label>},
    {"create", read_member<&WindowEntry::create>},
    {"url", read_member<&WindowEntry::url>},
    {"userAgent", read_member<&WindowEntry::user_agent>},
    {"dragDropEnabled", read_member<&WindowEntry::drag_drop_enabled>},
    {"center", read_member<&WindowEntry::center>},
    {"x", read_member<&WindowEntry::x>},
    {"y", read_member<&WindowEntry::y>},
    {"width", read_member<&WindowEntry::width>},
    {"height", read_member<&WindowEntry::height>},
    {"minWidth", read_member<&WindowEntry::min_width>},
    {"minHeight", read_member<&WindowEntry::min_height>},
    {"maxWidth", read_member<&WindowEntry::max_width>},
    {"maxHeight", read_member<&WindowEntry::max_height>},
    {"preventOverflow", read_member<&WindowEntry::prevent_overflow>},
    {"resizable", read_member<&WindowEntry::resizable>},
    {"maximizable", read_member<&WindowEntry::maximizable>},
    {"minimizable", read_member<&WindowEntry::minimizable>},
    {"closable", read_member<&WindowEntry::closable>},
    {"title", read_member<&WindowEntry::title>},
    {"fullscreen", read_member<&WindowEntry::fullscreen>},
    {"focus", read_member<&WindowEntry::focus>},
    {"focusable", read_member<&WindowEntry::focusable>},
    {"transparent", read_member<&WindowEntry::transparent>},
    {"maximized", read_member<&WindowEntry::maximized>},
    {"visible", read_member<&WindowEntry::visible>},
    {"decorations", read_member<&WindowEntry::decorations>},
    {"alwaysOnBottom", read_member<&WindowEntry::always_on_bottom>},
    {"alwaysOnTop", read_member<&WindowEntry::always_on_top>},
    {"visibleOnAllWorkspaces", read_member<&WindowEntry::visible_on_all_workspaces>},
    {"contentProtected", read_member<&WindowEntry::content_protected>},
    {"skipTaskbar", read_member<&WindowEntry::skip_taskbar>},
    {"windowClassname", read_member<&WindowEntry::window_classname>},
    {"theme", read_member<&WindowEntry::theme>},
    {"titleBarStyle", read_member<&WindowEntry::title_bar_style>},
    {"trafficLightPosition", read_member<&WindowEntry::traffic_light_position>},
    {"hiddenTitle", read_member<&WindowEntry::hidden_title>},
    {"acceptFirstMouse", read_member<&WindowEntry::accept_first_mouse>},
    {"tabbingIdentifier", read_member<&WindowEntry::tabbing_identifier>},
    {"additionalBrowserArgs", read_member<&WindowEntry::additional_browser_args>},
    {"shadow", read_member<&WindowEntry::shadow>},
    {"windowEffects", read_member<&WindowEntry::window_effects>},
    {"incognito", read_member<&WindowEntry::incognito>},
    {"parent", read_member<&WindowEntry::parent>},
    {"proxyUrl", read_member<&WindowEntry::proxy_url>},
    {"zoomHotkeysEnabled", read_member<&WindowEntry::zoom_hotkeys_enabled>},
    {"browserExtensionsEnabled", read_member<&WindowEntry::browser_extensions_enabled>},
    {"useHttpsScheme", read_member<&WindowEntry::use_https_scheme>},
    {"devtools", read_member<&WindowEntry::devtools>},
    {"backgroundColor", read_member<&WindowEntry::background_color>},
    {"backgroundThrottling", read_member<&WindowEntry::background_throttling>},
    {"javascriptDisabled", read_member<&WindowEntry::javascript_disabled>},
    {"allowLinkPreview", read_member<&WindowEntry::allow_link_preview>},
    {"disableInputAccessoryView", read_member<&WindowEntry::disable_input_accessory_view>},
    {"dataDirectory", read_member<&WindowEntry::data_directory>},
    {"dataStoreIdentifier", read_member<&WindowEntry::data_store_identifier>},
    {"scrollBarStyle", read_member<&WindowEntry::scroll_bar_style>},
};
// Stops the build when a row is added or lost without the count being changed; it cannot tell that
// a WindowEntry field has no row.
static_assert(std::size(kKeys) == 57);

// Exact, case-sensitive match; nullptr means unknown. The result points into the static table and
// needs no release.
const Key* find_key(std::string_view name) {
  for (const Key& key : kKeys)
    if (key.name == name) return &key;
  return nullptr;
}

Error refuse(std::string reason) {
  return fail("invalid window description: " + reason);
}

}  // namespace

// Stops at the first unknown key or unfit value, so one call reports one problem. An empty object
// is valid and gives an entry with all its defaults.
Result<WindowEntry> parse_window_entry(const json& description) {
  if (!description.is_object()) return refuse("expected an object");
  WindowEntry entry;
  for (const auto& [name, value] : description.items()) {
    const Key* key = find_key(name);
    if (!key) return refuse("unknown key `" + name + "`");
    if (Expected expected = key->read(value, entry))
      return refuse("`" + name + "` must be " + expected);
  }
  return entry;
}

}  // namespace talmo
