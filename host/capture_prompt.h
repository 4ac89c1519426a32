#pragma once
// What the user is asked when a page wants the camera or the microphone.

#include <string_view>

#include "platform/platform.h"

namespace talmo {

// Names the asking page's origin (as the engine committed it) and the devices.
platform::Prompt capture_prompt(std::string_view origin, const platform::CaptureRequest& request);

}  // namespace talmo
