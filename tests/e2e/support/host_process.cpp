/*
 * Runs the test host as a child and drives it with lines of JSON: `call` writes a numbered command
 * and sleeps until the answer with that number arrives. Two reader threads empty the host's output
 * pipes; the stdout one sorts lines into answers and events and wakes the waiting callers.
 * `mutex_` guards what the threads share: the answers, the events, the stderr text and the next
 * number. The environment for a host is built in one place, so a second launch can be given the
 * same application id and data home as the first.
 */
#include "tests/e2e/support/host_process.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <stdexcept>

namespace talmo::e2e {
namespace {

// Later layers win: the inherited environment, then the test defaults, then `options.env`, so a
// test can override any default. Entries are split at the first '=', which keeps "A=b=c" as `A`
// with the value "b=c".
std::vector<std::string> host_environment(const HostOptions& options, const std::string& data_home,
                                          const std::string& app_id) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    auto eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  env["XDG_DATA_HOME"] = data_home + "/data";
  env["XDG_CACHE_HOME"] = data_home + "/cache";
  env["XDG_CONFIG_HOME"] = data_home + "/config";
  env["TALMO_TEST_APP_ID"] = app_id;
  env["TALMO_TEST_CERT"] = TALMO_TEST_CERT_FILE;
  // No GPU under Xvfb: software rendering without compositing is lighter and steadier.
  env["GSK_RENDERER"] = "cairo";
  env["WEBKIT_DISABLE_COMPOSITING_MODE"] = "1";
  // The accessibility bus lives under the shared home and comes and goes with
  // other sessions; without it GTK and the web process write warnings to stderr.
  env["GTK_A11Y"] = "none";
  env["NO_AT_BRIDGE"] = "1";
  for (const auto& [k, v] : options.env) env[k] = v;
  std::vector<std::string> out;
  for (const auto& [k, v] : env) out.push_back(k + "=" + v);
  return out;
}

// The process id separates test programs running side by side, the counter the hosts within one:
// process 4711 gets names ending in "p4711n0", then "p4711n1".
std::string unique_app_id() {
  static std::atomic<int> counter = 0;
  return "com.talmo.desktop.test.p" + std::to_string(getpid()) + "n" + std::to_string(counter++);
}

// Removes what a test made; a leftover directory is not the test's failure.
void remove_tolerantly(const std::string& path) {
  std::error_code error;
  std::filesystem::remove_all(path, error);
  if (error)
    std::fprintf(stderr, "could not remove %s: %s\n", path.c_str(), error.message().c_str());
}

}  // namespace

// mkdtemp writes the chosen name over the X's in place, so `pattern` is the real path afterwards.
// The caller has to remove the directory.
std::string fresh_temp_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "talmo-e2e-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

HostProcess::HostProcess(HostOptions options) {
  data_home_ = options.data_home;
  // Only a directory made here is removed by the destructor; one passed in stays, so another host
  // can start on the same data.
  if (data_home_.empty()) data_home_ = fresh_temp_dir(), own_data_home_ = true;
  app_id_ =
      options.env.count("TALMO_TEST_APP_ID") ? options.env["TALMO_TEST_APP_ID"] : unique_app_id();
  Streams streams = Streams::kStandard;
  // With its standard streams closed the child can't take commands on them, so the control channel
  // moves to two other descriptors, named in the environment. This must precede
  // `host_environment`, which copies `options.env`.
  if (options.standard_streams_closed) {
    streams = Streams::kClosed;
    options.env["TALMO_TEST_CONTROL_FDS"] =
        std::to_string(kMovedIn) + "," + std::to_string(kMovedOut);
  }
  ChildPipes pipes;
  tree_ = std::make_unique<ProcessTree>(
      TALMO_TESTHOST, options.args, host_environment(options, data_home_, app_id_), pipes, streams);
  stdin_fd_ = pipes.in, stdout_fd_ = pipes.out, stderr_fd_ = pipes.err;
  // The threads read the descriptor members, so they start only after those are set.
  stdout_reader_ = std::thread([this] { read_stdout(); });
  stderr_reader_ = std::thread([this] { read_stderr(); });
}

HostProcess::~HostProcess() {
  close(stdin_fd_);
  tree_.reset();  // kills the host if it still runs and waits for all it started
  // A reader ends at end of file, which comes when no process holds the other end of its pipe,
  // hence the join after the tree is gone. The descriptors are closed after the join because the
  // threads read from them until then.
  stdout_reader_.join();
  stderr_reader_.join();
  close(stdout_fd_), close(stderr_fd_);
  if (own_data_home_) remove_tolerantly(data_home_);
}

void HostProcess::read_stdout() {
  std::string buffer;
  char chunk[65536];
  for (;;) {
    ssize_t n = read(stdout_fd_, chunk, sizeof chunk);
    if (n <= 0) break;
    buffer.append(chunk, size_t(n));
    size_t newline;
    // A chunk can hold several lines or end inside one; the unfinished rest waits in `buffer` for
    // the next read.
    while ((newline = buffer.find('\n')) != std::string::npos) {
      json line = json::parse(buffer.substr(0, newline), nullptr, false);
      buffer.erase(0, newline + 1);
      // Lines that aren't JSON, such as something a library prints, are dropped.
      if (line.is_discarded()) continue;
      std::lock_guard lock(mutex_);
      if (line.contains("id") && line["id"].is_number())
        answers_[line["id"].get<int>()] = line;
      else
        events_.push_back(line);
      changed_.notify_all();
    }
  }
}

void HostProcess::read_stderr() {
  char chunk[4096];
  for (;;) {
    ssize_t n = read(stderr_fd_, chunk, sizeof chunk);
    if (n <= 0) break;
    std::lock_guard lock(mutex_);
    stderr_.append(chunk, size_t(n));
  }
}

// Throws when the command can't be written, when no answer comes in time, and when the host
// answers without `ok`; in the last case the message is the host's own error.
json HostProcess::call(json command, std::chrono::milliseconds timeout) {
  int id;
  {
    std::lock_guard lock(mutex_);
    id = next_id_++;
  }
  command["id"] = id;
  std::string text = command.dump() + "\n";
  if (write(stdin_fd_, text.data(), text.size()) != ssize_t(text.size()))
    throw std::runtime_error("test host is gone");
  std::unique_lock lock(mutex_);
  // The condition looks in the map, so an answer that arrives before the wait begins is not
  // missed. An answer that comes after a timeout is filed under its own number and can't be taken
  // for that of a later call.
  if (!changed_.wait_for(lock, timeout, [&] { return answers_.count(id) > 0; }))
    throw std::runtime_error("no answer to " + command.dump());
  json answer = answers_[id];
  if (!answer.value("ok", false)) throw std::runtime_error(answer.value("error", "error"));
  return answer.value("value", json());
}

json HostProcess::eval(const std::string& body, std::chrono::milliseconds timeout) {
  return call({{"op", "eval"}, {"script", body}}, timeout);
}

json HostProcess::eval_until(const std::string& body, std::chrono::milliseconds timeout) {
  // One try waits a bounded time: an evaluation that straddles a change of
  // document (a navigation to another web process) may never be answered.
  constexpr std::chrono::milliseconds kOneTry = std::chrono::seconds(10);
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // A script that throws is retried like a page in transition, so one that fails every time ends
    // as null, not as an exception.
    try {
      json value = eval(body, std::min(timeout, kOneTry));
      if (!value.is_null()) return value;
    } catch (const std::exception&) {
      // The page may be between documents; try again.
    }
    if (std::chrono::steady_clock::now() > deadline) return nullptr;
    std::this_thread::sleep_for(50ms);
  }
}

std::optional<json> HostProcess::wait_event(const std::function<bool(const json&)>& match,
                                            std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  std::optional<json> found;
  // Searches from the oldest event and removes nothing: an event that came before the call counts,
  // and a second wait for the same name returns the same event. `match` runs with `mutex_` held,
  // so it must not call methods of this host that lock it.
  changed_.wait_for(lock, timeout, [&] {
    for (const auto& e : events_)
      if (match(e)) return found = e, true;
    return false;
  });
  return found;
}

std::optional<json> HostProcess::wait_event(const std::string& name,
                                            std::chrono::milliseconds timeout) {
  return wait_event([&](const json& e) { return e.value("event", "") == name; }, timeout);
}

std::vector<json> HostProcess::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

ExitStatus HostProcess::wait_exit(std::chrono::milliseconds timeout) {
  return tree_->wait(timeout);
}

std::string HostProcess::stderr_text() const {
  // Warnings (never criticals) of the engine's sandboxed processes about the
  // session services a test session lacks or tears down under them.
  static const std::regex session_noise(
      "\n?(\\*\\* )?\\(process:\\d+\\): (Gdk-)?WARNING \\*\\*: [0-9:.]+: "
      "(Failed to read portal settings|Settings portal not found|Failed to connect to bus|"
      "Can't connect to a11y bus|Failed to connect to atspi registry|"
      "Failed to get atspi registered event listeners)[^\n]*\n\n?");
  // Filters a copy; `stderr_` keeps the raw text. The pattern needs the closing newline, so a
  // warning that has only partly arrived is still included.
  std::lock_guard lock(mutex_);
  return std::regex_replace(stderr_, session_noise, "");
}

// Replaces the window list and the setup in `options.env` and keeps the other settings, so callers
// can prepare the options first.
HostOptions showing(const std::string& url, HostOptions options) {
  json windows =
      json::array({{{"title", "Talmo"}, {"width", 1200}, {"height", 800}, {"url", url}}});
  options.env["TALMO_TEST_WINDOWS"] = windows.dump();
  options.env["TALMO_TEST_SETUP"] = "none";
  return options;
}

ExitStatus launch_again(const HostProcess& host, const std::vector<std::string>& args,
                        const std::map<std::string, std::string>& env,
                        std::chrono::milliseconds timeout) {
  HostOptions options;
  options.env = env;
  // Set after `env` is copied, so the launch has the running host's application id whatever `env`
  // says.
  options.env["TALMO_TEST_APP_ID"] = host.app_id();
  ChildPipes pipes;
  ProcessTree tree(TALMO_TESTHOST, args, host_environment(options, host.data_home(), host.app_id()),
                   pipes);
  close(pipes.in);
  // Read what it writes, so a warning never meets a closed pipe.
  auto drain = [](int fd) {
    char chunk[4096];
    while (read(fd, chunk, sizeof chunk) > 0) {
    }
    close(fd);
  };
  // Both pipes are drained while waiting: a child blocked on a full pipe would never exit, and the
  // wait would run to its timeout.
  std::thread out(drain, pipes.out), err(drain, pipes.err);
  ExitStatus status = tree.wait(timeout);
  out.join(), err.join();
  return status;
}

TempDir::~TempDir() {
  remove_tolerantly(path_);
}

}  // namespace talmo::e2e
