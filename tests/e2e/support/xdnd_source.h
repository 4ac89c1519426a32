#pragma once
// A drag source speaking the X drag-and-drop protocol (XDND), as a file
// manager would: it offers text/uri-list to the top-level window of a process
// and drops there. Needs an X display (DISPLAY).

#include <sys/types.h>

#include <chrono>
#include <string>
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

}  // namespace talmo::e2e
