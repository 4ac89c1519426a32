#pragma once
// The desktop's light or dark preference from what GTK backends are told: the
// settings portal's `org.freedesktop.appearance color-scheme`, and GTK's own
// settings. Plain C++, so the rule can be tested without a display.

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/platform.h"

namespace talmo::platform::gtk {

// color-scheme values of the settings portal.
enum class PortalColorScheme : uint32_t { NoPreference = 0, PreferDark = 1, PreferLight = 2 };

// The portal decides when it states a preference; otherwise GTK's settings do:
// a dark preference, or a theme named as the dark variant ("Adwaita-dark",
// "Adwaita:dark").
inline Theme desktop_theme(std::optional<uint32_t> portal_scheme, bool gtk_prefers_dark,
                           std::string_view gtk_theme_name) {
  if (portal_scheme == uint32_t(PortalColorScheme::PreferDark)) return Theme::Dark;
  if (portal_scheme == uint32_t(PortalColorScheme::PreferLight)) return Theme::Light;
  auto ends_with = [&](std::string_view tail) {
    return gtk_theme_name.size() >= tail.size() &&
           gtk_theme_name.substr(gtk_theme_name.size() - tail.size()) == tail;
  };
  return gtk_prefers_dark || ends_with("-dark") || ends_with(":dark") ? Theme::Dark : Theme::Light;
}

// The GTK theme name under which the engine shows pages `theme`. It takes a
// name ending in "-dark" for a dark preference whatever else GTK says, so a
// light theme drops that ending ("Adwaita-dark" → "Adwaita"); the rest is
// told through GTK's dark preference, and the name stays.
inline std::string_view theme_name_showing(Theme theme, std::string_view desktop_name) {
  constexpr std::string_view kDark = "-dark";
  bool dark_name = desktop_name.size() > kDark.size() &&
                   desktop_name.substr(desktop_name.size() - kDark.size()) == kDark;
  if (theme == Theme::Light && dark_name) desktop_name.remove_suffix(kDark.size());
  return desktop_name;
}

}  // namespace talmo::platform::gtk
