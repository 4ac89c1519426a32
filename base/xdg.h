#pragma once
// The XDG base directories of the current user.

#include <string>

namespace talmo::xdg {

std::string home();
std::string data_home();    // $XDG_DATA_HOME or ~/.local/share
std::string config_home();  // $XDG_CONFIG_HOME or ~/.config
std::string cache_home();   // $XDG_CACHE_HOME or ~/.cache
std::string state_home();   // $XDG_STATE_HOME or ~/.local/state
std::string runtime_dir();  // $XDG_RUNTIME_DIR, may be empty

}  // namespace talmo::xdg
