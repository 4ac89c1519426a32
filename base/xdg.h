#pragma once
// The XDG base directories of the current user.

#include <optional>
#include <string>
#include <string_view>

namespace talmo::xdg {

std::string home();
std::string data_home();    // $XDG_DATA_HOME or ~/.local/share
std::string config_home();  // $XDG_CONFIG_HOME or ~/.config
std::string cache_home();   // $XDG_CACHE_HOME or ~/.cache
std::string state_home();   // $XDG_STATE_HOME or ~/.local/state
std::string runtime_dir();  // $XDG_RUNTIME_DIR, may be empty

// A user directory from $XDG_CONFIG_HOME/user-dirs.dirs, by its key without
// the XDG_ and _DIR around it ("DOWNLOAD", "MUSIC"...). Only "$HOME/..." and
// absolute values count; DESKTOP falls back to ~/Desktop, the others to nothing.
std::optional<std::string> user_dir(std::string_view key);

}  // namespace talmo::xdg
