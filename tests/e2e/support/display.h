#pragma once
// The display server the end-to-end tests run on: X11 (Xvfb) or Wayland
// (headless weston). The driver decides it from the environment the test host
// inherits, as GTK does; the few tests that need X11 skip elsewhere and say why.

#include <gtest/gtest.h>

#include <string>

namespace talmo::e2e {

enum class DisplayServer { X11, Wayland };

DisplayServer display_server();
// "x11" or "wayland", as the test host reports its own.
std::string display_server_name();

}  // namespace talmo::e2e

// Skips the current test unless it runs on X11; `why` names what needs X11.
#define TALMO_SKIP_UNLESS_X11(why)                                        \
  if (::talmo::e2e::display_server() != ::talmo::e2e::DisplayServer::X11) \
  GTEST_SKIP() << "needs X11: " << why
