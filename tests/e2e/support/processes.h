#pragma once
// The process tree below a test host, read from /proc.

#include <sys/types.h>

#include <string>
#include <vector>

namespace talmo::e2e {

// Every descendant of `root` whose command name starts with `prefix`.
std::vector<pid_t> descendants_named(pid_t root, const std::string& prefix);

}  // namespace talmo::e2e
