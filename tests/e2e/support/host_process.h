#pragma once
// Starts the test host as a child process and talks to it over its standard
// streams: commands go in as JSON lines, events and answers come out.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/support/process_tree.h"

namespace talmo::e2e {

using json = nlohmann::json;
using namespace std::chrono_literals;

struct HostOptions {
  std::map<std::string, std::string> env;  // TALMO_TEST_* settings, added to the defaults
  std::vector<std::string> args;           // URLs, as the desktop passes them
  std::string data_home;                   // XDG data/cache root; a fresh one when empty
  // Started with descriptors 0-2 closed; commands and answers go over other
  // descriptors, and nothing it writes to stderr reaches stderr_text().
  bool standard_streams_closed = false;
};

class HostProcess {
 public:
  explicit HostProcess(HostOptions options = {});
  ~HostProcess();
  HostProcess(const HostProcess&) = delete;

  // Sends a command and waits for its answer; the answer's "value", or an
  // exception with its error text.
  json call(json command, std::chrono::milliseconds timeout = 60s);
  // Evaluates the body of an async function in the main web view.
  json eval(const std::string& body, std::chrono::milliseconds timeout = 60s);
  // Like eval, but keeps evaluating until `body` returns something other than null.
  json eval_until(const std::string& body, std::chrono::milliseconds timeout = 60s);
  // Waits for an event line matching `match`; every line seen stays readable in events().
  std::optional<json> wait_event(const std::function<bool(const json&)>& match,
                                 std::chrono::milliseconds timeout = 60s);
  std::optional<json> wait_event(const std::string& name, std::chrono::milliseconds timeout = 60s);
  std::vector<json> events() const;
  // Waits for the host to end, then for every process it left behind.
  ExitStatus wait_exit(std::chrono::milliseconds timeout = 60s);
  // Everything the host's process tree wrote to standard error, except the
  // warnings the engine's sandboxed processes write about session services
  // that a test session lacks (the desktop portal, which GTK asks on Wayland)
  // or tears down under them (the session and accessibility buses).
  std::string stderr_text() const;
  pid_t pid() const { return tree_->pid(); }
  const std::string& data_home() const { return data_home_; }
  const std::string& app_id() const { return app_id_; }

 private:
  void read_stdout();
  void read_stderr();

  std::unique_ptr<ProcessTree> tree_;
  int stdin_fd_ = -1, stdout_fd_ = -1, stderr_fd_ = -1;
  std::string data_home_, app_id_;
  bool own_data_home_ = false;
  std::thread stdout_reader_, stderr_reader_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<json> events_;
  std::map<int, json> answers_;
  std::string stderr_;
  int next_id_ = 1;
};

// One `main` window (1200 × 800, "Talmo") showing `url` — an app path such as
// "local.html" or an absolute URL — with no setup hook to send it elsewhere.
HostOptions showing(const std::string& url, HostOptions options = {});

// Runs the test host binary with `args` and the environment of `host` (same
// application id and data) plus `env`, as a second launch would, and waits for it.
ExitStatus launch_again(const HostProcess& host, const std::vector<std::string>& args,
                        const std::map<std::string, std::string>& env = {},
                        std::chrono::milliseconds timeout = 60s);

std::string fresh_temp_dir();

// A fresh temporary directory, removed on destruction. Declare it before the
// hosts that use it, so they and their engine processes have ended by then.
class TempDir {
 public:
  TempDir() : path_(fresh_temp_dir()) {}
  ~TempDir();
  TempDir(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace talmo::e2e
