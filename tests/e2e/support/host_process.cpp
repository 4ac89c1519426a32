#include "tests/e2e/support/host_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace talmo::e2e {
namespace {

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

std::string unique_app_id() {
  static std::atomic<int> counter = 0;
  return "com.talmo.desktop.test.p" + std::to_string(getpid()) + "n" + std::to_string(counter++);
}

pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, int* in,
            int* out, int* err) {
  int pin[2], pout[2], perr[2];
  if (pipe2(pin, O_CLOEXEC) || pipe2(pout, O_CLOEXEC) || pipe2(perr, O_CLOEXEC))
    throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pin[0], 0), dup2(pout[1], 1), dup2(perr[1], 2);
    std::vector<char*> argv, envp;
    std::string binary = TALMO_TESTHOST;
    argv.push_back(binary.data());
    for (auto& a : const_cast<std::vector<std::string>&>(args)) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : const_cast<std::vector<std::string>&>(env)) envp.push_back(e.data());
    envp.push_back(nullptr);
    execve(binary.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(pin[0]), close(pout[1]), close(perr[1]);
  *in = pin[1], *out = pout[0], *err = perr[0];
  return pid;
}

ExitStatus decode(int status) {
  ExitStatus s;
  if (WIFEXITED(status)) s.exited = true, s.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) s.signal = WTERMSIG(status);
  return s;
}

ExitStatus wait_for(pid_t pid, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return decode(status);
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return ExitStatus{};  // neither exited nor a signal of its own
    }
    std::this_thread::sleep_for(10ms);
  }
}

}  // namespace

std::string fresh_temp_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "talmo-e2e-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

HostProcess::HostProcess(HostOptions options) {
  data_home_ = options.data_home;
  if (data_home_.empty()) data_home_ = fresh_temp_dir(), own_data_home_ = true;
  app_id_ =
      options.env.count("TALMO_TEST_APP_ID") ? options.env["TALMO_TEST_APP_ID"] : unique_app_id();
  pid_ = spawn(options.args, host_environment(options, data_home_, app_id_), &stdin_fd_,
               &stdout_fd_, &stderr_fd_);
  stdout_reader_ = std::thread([this] { read_stdout(); });
  stderr_reader_ = std::thread([this] { read_stderr(); });
}

HostProcess::~HostProcess() {
  if (!exit_) {
    kill(pid_, SIGKILL);
    int status;
    waitpid(pid_, &status, 0);
  }
  close(stdin_fd_);
  stdout_reader_.join();
  stderr_reader_.join();
  close(stdout_fd_), close(stderr_fd_);
  if (own_data_home_) std::filesystem::remove_all(data_home_);
}

void HostProcess::read_stdout() {
  std::string buffer;
  char chunk[65536];
  for (;;) {
    ssize_t n = read(stdout_fd_, chunk, sizeof chunk);
    if (n <= 0) break;
    buffer.append(chunk, size_t(n));
    size_t newline;
    while ((newline = buffer.find('\n')) != std::string::npos) {
      json line = json::parse(buffer.substr(0, newline), nullptr, false);
      buffer.erase(0, newline + 1);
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
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    try {
      json value = eval(body, timeout);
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
  if (!exit_) exit_ = wait_for(pid_, timeout);
  return *exit_;
}

std::string HostProcess::stderr_text() const {
  std::lock_guard lock(mutex_);
  return stderr_;
}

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
  options.env["TALMO_TEST_APP_ID"] = host.app_id();
  int in, out, err;
  pid_t pid =
      spawn(args, host_environment(options, host.data_home(), host.app_id()), &in, &out, &err);
  close(in), close(out), close(err);
  return wait_for(pid, timeout);
}

}  // namespace talmo::e2e
