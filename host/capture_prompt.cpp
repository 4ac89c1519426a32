#include "host/capture_prompt.h"

#include <string>

namespace talmo {

platform::Prompt capture_prompt(std::string_view origin, const platform::CaptureRequest& request) {
  std::string devices = request.audio && request.video ? "camera and microphone"
                        : request.video                ? "camera"
                                                       : "microphone";
  // Pages without an origin of their own ("null") are named for what they are.
  std::string who = origin.empty() || origin == "null" ? "This page" : std::string(origin);
  return {.message = who + " wants to use your " + devices + ".",
          .detail = "Allow only if you trust this site.",
          .accept_label = "Allow",
          .reject_label = "Deny"};
}

}  // namespace talmo
