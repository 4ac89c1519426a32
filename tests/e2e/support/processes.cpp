/*
 * Copies /proc into a map of process id to parent and name, then climbs the parent links in that
 * map to tell which processes hang below a root. A separate helper runs a shell command and
 * collects its standard output.
 */
#include "tests/e2e/support/processes.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace talmo::e2e {
namespace {

struct Stat {
  pid_t parent = 0;
  std::string name;
};

// /proc/<pid>/stat: "pid (name) state ppid ..."; the name may hold spaces and parentheses.
bool read_stat(pid_t pid, Stat& out) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The last ')' ends the name: "7 (a) b) S 1" gives the name "a) b" and leaves " S 1" to parse.
  auto open = text.find('('), close = text.rfind(')');
  // A process that ended after /proc was listed gives empty text and is skipped here.
  if (open == std::string::npos || close == std::string::npos) return false;
  out.name = text.substr(open + 1, close - open - 1);
  std::istringstream rest(text.substr(close + 1));
  char state;
  return bool(rest >> state >> out.parent);
}

}  // namespace

std::vector<pid_t> descendants_named(pid_t root, const std::string& prefix) {
  std::map<pid_t, Stat> all;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    Stat stat;
    if (read_stat(pid_t(std::stoi(name)), stat)) all[pid_t(std::stoi(name))] = stat;
  }
  auto descends = [&](pid_t pid) {
    // With root 100, a process whose parent is 110, itself a child of 100, matches on the second
    // step. The root itself is not a match for its own id. Entries are read at different moments,
    // so the depth limit ends the climb even if the links form a loop.
    for (int depth = 0; depth < 64 && pid > 1; ++depth) {
      auto it = all.find(pid);
      if (it == all.end()) return false;
      pid = it->second.parent;
      if (pid == root) return true;
    }
    return false;
  };
  std::vector<pid_t> found;
  for (const auto& [pid, stat] : all)
    if (stat.name.rfind(prefix, 0) == 0 && descends(pid)) found.push_back(pid);
  return found;
}

std::string output_of(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

}  // namespace talmo::e2e
