/*
 * Checks the wording of the camera and microphone prompt against a table of origins and device
 * requests. Each row goes through capture_prompt and must give the exact sentence, with a port or
 * punycode host kept as written, and the labels "Allow" and "Deny". An opaque "null" origin and an
 * empty one both read as "This page".
 */
#include "host/capture_prompt.h"

#include <gtest/gtest.h>

namespace talmo {
namespace {

TEST(CapturePrompt, NamesTheOriginAndTheDevicesWithDenyAsTheDefault) {
  struct Case {
    std::string_view origin;
    platform::CaptureRequest request;
    std::string_view message;
  };
  const Case cases[] = {
      {"https://talmo.example",
       {.audio = true, .video = true},
       "https://talmo.example wants to use your camera and microphone."},
      {"https://talmo.example:8443",
       {.video = true},
       "https://talmo.example:8443 wants to use your camera."},
      {"https://xn--tlmo-qoa.example",
       {.audio = true},
       "https://xn--tlmo-qoa.example wants to use your microphone."},
      {"null", {.audio = true}, "This page wants to use your microphone."},
      {"", {.video = true}, "This page wants to use your camera."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.origin);
    platform::Prompt prompt = capture_prompt(c.origin, c.request);
    EXPECT_EQ(prompt.message, c.message);
    EXPECT_EQ(prompt.accept_label, "Allow");
    EXPECT_EQ(prompt.reject_label, "Deny");
  }
}

}  // namespace
}  // namespace talmo
