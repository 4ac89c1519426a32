#pragma once
// A child program started under a reaper of its own, so that a test can wait
// for every process the program leaves behind (the engine's web and network
// processes outlive the UI process for a moment and may still write into its
// data directory), not only for the program itself.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace talmo::e2e {

struct ExitStatus {
  bool exited = false;  // false: killed by a signal (or still running at time-out)
  int code = -1;
  int signal = 0;
};

// The child's standard streams, as seen from the test: write to `in`, read `out` and `err`.
struct ChildPipes {
  int in = -1, out = -1, err = -1;
};

// How the program gets those pipes: as its standard streams, or, as a launcher
// that closed them would start it, with descriptors 0-2 closed and the `in`
// and `out` pipes on kMovedIn and kMovedOut (its `err` pipe ends at once).
enum class Streams { kStandard, kClosed };
constexpr int kMovedIn = 4, kMovedOut = 5;

class ProcessTree {
 public:
  ProcessTree(const std::string& binary, const std::vector<std::string>& args,
              const std::vector<std::string>& env, ChildPipes& pipes,
              Streams streams = Streams::kStandard);
  // Kills the program if it still runs and waits for the whole tree.
  ~ProcessTree();
  ProcessTree(const ProcessTree&) = delete;
  ProcessTree& operator=(const ProcessTree&) = delete;

  // The program's own process id (the root of its tree).
  pid_t pid() const { return pid_; }
  // Waits for the program to end, then for every process it left behind.
  // A program still running at `timeout` is killed (and reported as not
  // exited); leftovers still running after a further grace are killed too.
  ExitStatus wait(std::chrono::milliseconds timeout);

 private:
  void wait_for_leftovers();

  pid_t reaper_ = -1, pid_ = -1;
  int status_fd_ = -1, reaper_fd_ = -1;
  std::optional<ExitStatus> status_;
};

}  // namespace talmo::e2e
