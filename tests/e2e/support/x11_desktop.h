#pragma once
// The desktop around the test host on X11: a real window manager (openbox),
// an XSETTINGS manager as a desktop's settings daemon runs one, and a reader
// of what the X server knows about the host's window.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tests/e2e/support/display.h"
#include "tests/e2e/support/wait.h"

namespace talmo::e2e {

// Why tests that need an X11 display cannot run here; empty when they can.
std::string x11_unavailable();

// openbox managing the display while the object lives.
class WindowManager {
 public:
  WindowManager();
  ~WindowManager();
  WindowManager(const WindowManager&) = delete;
  // Empty when it runs; otherwise why not.
  const std::string& error() const { return error_; }

 private:
  pid_t pid_ = -1;
  std::string error_;
};

struct Origin {
  int x = 0, y = 0;
  bool operator==(const Origin&) const = default;
};

// A connection to the X server for reading window state.
class XServer {
 public:
  XServer();
  ~XServer();
  XServer(const XServer&) = delete;
  bool connected() const { return display_ != nullptr; }

  // The top-level window of process `pid` that the window manager manages; 0 while there is none.
  unsigned long managed_window_of(pid_t pid);
  // Names of the atoms in the window's _NET_WM_STATE.
  std::vector<std::string> net_wm_state(unsigned long window);
  std::optional<unsigned long> cardinal(unsigned long window, const char* property);
  // The top-left corner of the frame the window manager draws around `window`.
  Origin frame_origin(unsigned long window);

 private:
  void* display_ = nullptr;
};

// Owns the XSETTINGS selection of screen 0 and publishes settings on it, as
// gsd-xsettings and xsettingsd do. GTK reads them on X11 at run time.
class XSettingsDaemon {
 public:
  using Value = std::variant<int, std::string>;
  explicit XSettingsDaemon(std::map<std::string, Value> settings);
  ~XSettingsDaemon();
  XSettingsDaemon(const XSettingsDaemon&) = delete;
  const std::string& error() const { return error_; }
  void set(const std::string& name, Value value);

 private:
  void publish();
  void* display_ = nullptr;
  unsigned long window_ = 0;
  unsigned serial_ = 0;
  std::map<std::string, Value> settings_;
  std::string error_;
};

}  // namespace talmo::e2e
