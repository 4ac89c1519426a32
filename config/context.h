#pragma once
// Everything the application knows about itself, produced once at start-up.

#include "base/result.h"
#include "config/default_icon.h"
#include "config/shell_config.h"

namespace talmo {

struct Context {
  ShellConfig config;
  PackageInfo package;
  RgbaImage default_window_icon;
};

// Sets every field from compiled-in constants. Fails only if one of the
// values parsed on the way (development-server URL, version) does not parse,
// which is a programming fault for the caller to raise.
Result<Context> build_context();

}  // namespace talmo
