#pragma once
// A stand-in for the desktop's settings portal on the private session bus: it
// owns org.freedesktop.portal.Desktop and answers the Settings interface for
// `org.freedesktop.appearance color-scheme`, as xdg-desktop-portal does.

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace talmo::e2e {

class SettingsPortal {
 public:
  // color-scheme: 0 no preference, 1 prefer dark, 2 prefer light.
  explicit SettingsPortal(uint32_t color_scheme);
  ~SettingsPortal();
  SettingsPortal(const SettingsPortal&) = delete;

  // Empty once the portal serves; otherwise why it does not.
  const std::string& error() const { return error_; }
  // Changes the value and announces it with SettingChanged.
  void set_color_scheme(uint32_t value);
  // How many times a client read color-scheme.
  int reads() const { return reads_.load(); }

 private:
  void serve();

  std::atomic<uint32_t> color_scheme_;
  std::atomic<int> reads_{0};
  std::string error_;
  struct State;
  State* state_ = nullptr;
  std::thread thread_;
};

}  // namespace talmo::e2e
