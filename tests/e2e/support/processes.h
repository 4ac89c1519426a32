#pragma once
// The process tree below a test host, read from /proc, and commands the tests run.

#include <sys/types.h>

#include <string>
#include <vector>

namespace talmo::e2e {

// Every descendant of `root` whose command name starts with `prefix`.
std::vector<pid_t> descendants_named(pid_t root, const std::string& prefix);

// What a shell command writes to its standard output (empty when it cannot run).
std::string output_of(const std::string& command);

}  // namespace talmo::e2e
