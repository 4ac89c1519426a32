#pragma once
// Path text operations with POSIX rules: '/' is the only separator, a path is
// absolute when it starts with '/'. Pure string work: nothing here touches
// the file system.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace talmo::posix_path {

// The longest path a page may hand over, in bytes: the system's own limit
// (PATH_MAX), whether the path is only text or names a file to read.
inline constexpr size_t kMaxPathBytes = 4096;
// Fails for a path longer than kMaxPathBytes or holding a NUL character.
Result<void> check_path(std::string_view path);

bool is_absolute(std::string_view path);
// Folds "." and "..", collapses repeated slashes and keeps one trailing slash;
// "" gives ".". A ".." above the root of an absolute path stays at the root.
std::string normalize(std::string_view path);
// The non-empty parts joined with '/', normalised; "." when all are empty.
std::string join(const std::vector<std::string>& parts);
// Right to left until a part is absolute, then `cwd` in front; normalised,
// without a trailing slash.
std::string resolve(const std::vector<std::string>& parts, std::string_view cwd);
// "/a/b/" gives "/a", "a" gives ".", "/" gives "/", "" gives ".".
std::string dirname(std::string_view path);
// The last part without trailing slashes ("/" for the root, "" for ""), less
// `suffix` when it ends with it and is not equal to it.
std::string basename(std::string_view path, std::string_view suffix = {});
// From the last '.' of the last part, "" when there is none or the part only
// starts with it (".profile"): "a.tar.gz" gives ".gz", "a." gives ".".
std::string extname(std::string_view path);

}  // namespace talmo::posix_path
