#pragma once
// The bare engine program (tests/e2e/floor/bare_engine.c) as a child of the
// test: a window with one web view and the engine's defaults, showing one page
// and running scripts in it.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/e2e/support/process_tree.h"

namespace talmo::e2e {

class BareEngine {
 public:
  // Starts it on `url` with the test's environment plus `env`, and waits
  // until the page has loaded (see loaded()).
  explicit BareEngine(const std::string& url, const std::map<std::string, std::string>& env = {});
  ~BareEngine();
  BareEngine(const BareEngine&) = delete;

  bool loaded() const { return loaded_; }
  pid_t pid() const { return tree_->pid(); }
  // Runs the body of an async function in the page; its value, null on failure.
  nlohmann::json eval(const std::string& body,
                      std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Like eval, but asks again until the value is not null (or the time is up).
  nlohmann::json eval_until(const std::string& body,
                            std::chrono::milliseconds timeout = std::chrono::seconds(30));

 private:
  // The next line the program writes, or nothing by `timeout`.
  bool read_line(std::string& line, std::chrono::milliseconds timeout);

  std::string home_;
  std::unique_ptr<ProcessTree> tree_;
  int in_ = -1, out_ = -1, err_ = -1;
  std::string buffer_;
  bool loaded_ = false;
};

}  // namespace talmo::e2e
