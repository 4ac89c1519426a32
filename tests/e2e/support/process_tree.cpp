#include "tests/e2e/support/process_tree.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>

#include "tests/e2e/support/processes.h"

namespace talmo::e2e {
namespace {

using namespace std::chrono_literals;

// Once the program has ended, what it left behind follows within a second or
// two even on a loaded machine; this only bounds a hung engine process.
constexpr std::chrono::milliseconds kLeftoverGrace = 30s;

// Where the reaper writes the program's pid, then its wait status.
constexpr int kStatusFd = 3;

// Runs in the forked reaper, a copy of a threaded process: only
// async-signal-safe calls from here on.
[[noreturn]] void be_reaper(const char* binary, char* const* argv, char* const* envp,
                            const int fds[4], Streams streams) {
  // Out of the way first, so no dup2 below overwrites one still needed.
  int high[4];
  for (int i = 0; i < 4; ++i)
    if ((high[i] = fcntl(fds[i], F_DUPFD, 16)) < 0) _exit(127);
  if (dup2(high[0], 0) < 0 || dup2(high[1], 1) < 0 || dup2(high[2], 2) < 0 ||
      dup2(high[3], kStatusFd) < 0)
    _exit(127);
  fcntl(kStatusFd, F_SETFD, FD_CLOEXEC);
  // Nothing else of the test's (other children's pipes, sockets) stays open here.
  close_range(kStatusFd + 1, ~0U, 0);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // Orphans below the program become our children, so we can wait for them.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  pid_t pid = _Fork();
  if (pid == 0) {
    if (streams == Streams::kClosed) {
      if (dup2(0, kMovedIn) < 0 || dup2(1, kMovedOut) < 0) _exit(127);
      close(0), close(1), close(2);
    }
    execve(binary, argv, envp);
    _exit(127);
  }
  // The streams belong to the program's tree: they end when the last of it does.
  close(0), close(1), close(2);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, nullptr);
  (void)!write(kStatusFd, &pid, sizeof pid);
  if (pid < 0) _exit(127);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  (void)!write(kStatusFd, &status, sizeof status);
  while (waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
  }
  _exit(0);
}

bool readable(int fd, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    int n = poll(&p, 1, int(std::max<long>(0, left.count())));
    if (n > 0) return true;
    if (n == 0 || errno != EINTR) return false;
  }
}

bool read_exact(int fd, void* out, size_t size) {
  auto* p = static_cast<char*>(out);
  while (size > 0) {
    ssize_t n = read(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n, size -= size_t(n);
  }
  return true;
}

ExitStatus decode(int status) {
  ExitStatus s;
  if (WIFEXITED(status)) s.exited = true, s.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) s.signal = WTERMSIG(status);
  return s;
}

}  // namespace

ProcessTree::ProcessTree(const std::string& binary, const std::vector<std::string>& args,
                         const std::vector<std::string>& env, ChildPipes& pipes, Streams streams) {
  // Built before the fork: the child of a threaded process may not allocate.
  std::vector<std::string> strings = args;
  strings.insert(strings.begin(), binary);
  std::vector<char*> argv, envp;
  for (auto& a : strings) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment = env;
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);

  int in[2], out[2], err[2], status[2];
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC) ||
      pipe2(status, O_CLOEXEC))
    throw std::runtime_error("pipe failed");
  const int child_fds[4] = {in[0], out[1], err[1], status[1]};
  reaper_ = fork();
  if (reaper_ == 0) be_reaper(strings[0].c_str(), argv.data(), envp.data(), child_fds, streams);
  for (int fd : child_fds) close(fd);
  if (reaper_ < 0) throw std::runtime_error("fork failed");
  status_fd_ = status[0];
  // (glibc 2.36 declares pidfd_open without C linkage, so the system call is made directly.)
  reaper_fd_ = int(syscall(SYS_pidfd_open, reaper_, 0));
  if (reaper_fd_ < 0 || !read_exact(status_fd_, &pid_, sizeof pid_) || pid_ < 0)
    throw std::runtime_error("could not start " + binary);
  pipes = {in[1], out[0], err[0]};
}

ProcessTree::~ProcessTree() {
  if (!status_) kill(pid_, SIGKILL);
  wait(kLeftoverGrace);
  close(status_fd_);
  close(reaper_fd_);
}

ExitStatus ProcessTree::wait(std::chrono::milliseconds timeout) {
  if (status_) return *status_;
  bool ended = readable(status_fd_, timeout);
  if (!ended) kill(pid_, SIGKILL);
  int raw = 0;
  if ((ended || readable(status_fd_, kLeftoverGrace)) && read_exact(status_fd_, &raw, sizeof raw))
    status_ = ended ? decode(raw) : ExitStatus{};  // killed at time-out: not an exit of its own
  else
    status_ = ExitStatus{};
  wait_for_leftovers();
  return *status_;
}

void ProcessTree::wait_for_leftovers() {
  if (reaper_ < 0) return;
  // The reaper ends once every process below it has ended.
  bool reported = false;
  while (!readable(reaper_fd_, reported ? 1s : kLeftoverGrace)) {
    auto left = descendants_named(reaper_, "");
    if (!reported)
      std::fprintf(stderr, "process tree of %d: %zu processes still running; killing them\n",
                   int(pid_), left.size());
    reported = true;
    for (pid_t pid : left) kill(pid, SIGKILL);
  }
  int status;
  while (waitpid(reaper_, &status, 0) < 0 && errno == EINTR) {
  }
  reaper_ = -1;
}

}  // namespace talmo::e2e
