#pragma once
// Converts the menu model into the platform layer's rendering form.

#include <vector>

#include "host/menu_model.h"
#include "platform/platform.h"

namespace talmo {

// Labels lose their mnemonic marks;
// full screen takes the desktop's own key (F11). Predefined commands without
// an equivalent here (Show All, Bring All to Front) are left out.
std::vector<platform::MenuEntry> to_platform_menu(const MenuModel& menu);

platform::AboutInfo to_platform_about(const AboutMetadata& about);

}  // namespace talmo
