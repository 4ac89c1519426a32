#pragma once
// A drag source speaking the X drag-and-drop protocol (XDND), as a file
// manager would: it offers text/uri-list to the top-level window of a process
// and drops there. Needs an X display (DISPLAY).

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace talmo::e2e {

struct DropOutcome {
  std::string error;       // empty when the conversation could run
  bool accepted = false;   // the target answered a position with "accept"
  bool data_sent = false;  // the target asked for the URI list and got it
  bool finished = false;   // the target confirmed the drop
};

// Enters the window of `pid` at root position (x, y), moves by (dx, dy), stays there, drops.
DropOutcome drop_uris(pid_t pid, int x, int y, int dx, int dy, const std::vector<std::string>& uris,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Where the top-left corner of the window of `pid` that takes drops is on the
// root window, or nothing while it has none.
std::optional<std::pair<int, int>> drop_window_origin(pid_t pid);

}  // namespace talmo::e2e
