/*
 * Runs the bare engine program in a temporary home and talks to it in lines: a script goes in on
 * one line, and its value comes back as one line of JSON. The constructor blocks until the program
 * writes "loaded" or a minute passes. Answers carry no number and are matched to scripts by order
 * alone, so evaluations must run one after another.
 */
#include "tests/e2e/support/bare_engine.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "tests/e2e/support/host_process.h"

namespace talmo::e2e {

BareEngine::BareEngine(const std::string& url, const std::map<std::string, std::string>& env)
    : home_(fresh_temp_dir()) {
  // One entry per name: the settings below replace inherited ones, and `env`, applied last, wins
  // over both.
  std::map<std::string, std::string> all;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    if (auto eq = entry.find('='); eq != std::string::npos)
      all[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  // As the test host runs: its own home, software rendering, no accessibility bus.
  all["XDG_DATA_HOME"] = home_ + "/data";
  all["XDG_CACHE_HOME"] = home_ + "/cache";
  all["XDG_CONFIG_HOME"] = home_ + "/config";
  all["GSK_RENDERER"] = "cairo";
  all["WEBKIT_DISABLE_COMPOSITING_MODE"] = "1";
  all["GTK_A11Y"] = "none";
  all["NO_AT_BRIDGE"] = "1";
  for (const auto& [k, v] : env) all[k] = v;
  std::vector<std::string> list;
  for (const auto& [k, v] : all) list.push_back(k + "=" + v);
  ChildPipes pipes;
  tree_ =
      std::make_unique<ProcessTree>(TALMO_BARE_ENGINE, std::vector<std::string>{url}, list, pipes);
  in_ = pipes.in, out_ = pipes.out, err_ = pipes.err;
  // Its warnings are of no interest, but must never fill the pipe.
  std::thread([fd = err_] {
    // The detached thread can outlive this object, so it has its own copy of the descriptor and
    // closes it itself; the destructor leaves `err_` alone.
    char chunk[4096];
    while (read(fd, chunk, sizeof chunk) > 0) {
    }
    close(fd);
  }).detach();
  std::string line;
  loaded_ = read_line(line, std::chrono::seconds(60)) && line == "loaded";
}

BareEngine::~BareEngine() {
  close(in_);  // the program ends when its input closes
  tree_->wait(std::chrono::seconds(30));
  tree_.reset();
  close(out_);
  std::error_code ignored;
  std::filesystem::remove_all(home_, ignored);
}

bool BareEngine::read_line(std::string& line, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Looks in the buffer before waiting, since one read can bring several lines: "1\n2\n" yields
    // "1" now and "2" on the next call without touching the pipe. A partial line stays buffered
    // when the time runs out.
    if (auto newline = buffer_.find('\n'); newline != std::string::npos) {
      line = buffer_.substr(0, newline);
      buffer_.erase(0, newline + 1);
      return true;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd readable{out_, POLLIN, 0};
    if (left.count() <= 0 || poll(&readable, 1, int(left.count())) <= 0) return false;
    char chunk[4096];
    ssize_t n = read(out_, chunk, sizeof chunk);
    if (n <= 0) return false;
    buffer_.append(chunk, size_t(n));
  }
}

nlohmann::json BareEngine::eval(const std::string& body, std::chrono::milliseconds timeout) {
  std::string script = body;
  // Joined into one line, a `//` comment in `body` would swallow all that follows it.
  std::replace(script.begin(), script.end(), '\n', ' ');  // one script per line
  script += '\n';
  if (write(in_, script.data(), script.size()) != ssize_t(script.size())) return nullptr;
  std::string line;
  if (!read_line(line, timeout)) return nullptr;
  // Parsing without exceptions gives a discarded value, not null, for a line that isn't JSON;
  // `eval_until` treats both as no answer yet.
  return nlohmann::json::parse(line, nullptr, false);
}

nlohmann::json BareEngine::eval_until(const std::string& body, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    nlohmann::json value = eval(body, timeout);
    if (!value.is_null() && !value.is_discarded()) return value;
    if (std::chrono::steady_clock::now() > deadline) return nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace talmo::e2e
