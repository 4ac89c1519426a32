/*
 * Works on path text by cutting it at slashes. Both join and resolve first build one raw string
 * and leave the folding of dots and repeated slashes to normalize, while dirname, basename and
 * extname look at the text as given, without folding "." or "..". Length and NUL checks are
 * separate, so callers run check_path themselves.
 */
#include "base/posix_path.h"

namespace talmo::posix_path {

Result<void> check_path(std::string_view path) {
  if (path.size() > kMaxPathBytes)
    return fail("path is longer than " + std::to_string(kMaxPathBytes) + " bytes");
  // System calls take C strings and would stop at the NUL, naming a different file than the text
  // shows.
  if (path.find('\0') != std::string_view::npos) return fail("path contains a NUL character");
  return {};
}

namespace {

std::string_view strip_trailing_slashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

std::string_view last_part(std::string_view path) {
  path = strip_trailing_slashes(path);
  // The root has no part after its slash; without this line it would come out empty.
  if (path == "/") return path;
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool is_absolute(std::string_view path) {
  return !path.empty() && path.front() == '/';
}

std::string normalize(std::string_view path) {
  if (path.empty()) return ".";
  const bool absolute = is_absolute(path);
  const bool trailing = path.back() == '/';
  std::vector<std::string_view> parts;
  size_t start = 0;
  // With a trailing slash the last round sees an empty part, which is skipped.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." removes the part before it unless that is itself a kept "..": "a/../../b" gives
      // "../b", while "/../b" gives "/b".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!absolute) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string body;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) body += '/';
    body += parts[i];
  }
  // The body check keeps "/" from becoming "//".
  if (absolute) return "/" + body + (trailing && !body.empty() ? "/" : "");
  if (body.empty()) body = ".";
  if (trailing) body += '/';
  return body;
}

std::string join(const std::vector<std::string>& parts) {
  std::string joined;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  return normalize(joined);
}

std::string resolve(const std::vector<std::string>& parts, std::string_view cwd) {
  std::string path;
  // Stops once the collected path is absolute, so earlier parts are ignored: {"/a", "/c", "d"}
  // gives "/c/d".
  for (auto it = parts.rbegin(); it != parts.rend() && !is_absolute(path); ++it) {
    if (it->empty()) continue;
    path = path.empty() ? *it : *it + "/" + path;
  }
  // The result is absolute only if cwd is.
  if (!is_absolute(path)) path = std::string(cwd) + (path.empty() ? "" : "/" + path);
  std::string normal = normalize(path);
  if (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

std::string dirname(std::string_view path) {
  if (path.empty()) return ".";
  path = strip_trailing_slashes(path);
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  // For "/a" this leaves nothing, which means the root; for "a//b" it leaves "a/", so slashes are
  // stripped once more.
  path = path.substr(0, slash);
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path.empty() ? "/" : std::string(path);
}

std::string basename(std::string_view path, std::string_view suffix) {
  std::string_view part = last_part(path);
  if (!suffix.empty() && part.size() > suffix.size() && part.ends_with(suffix))
    part.remove_suffix(suffix.size());
  return std::string(part);
}

std::string extname(std::string_view path) {
  std::string_view part = last_part(path);
  // Without this check ".." would yield "." as its extension.
  if (part == "/" || part == "..") return "";
  size_t dot = part.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return "";
  return std::string(part.substr(dot));
}

}  // namespace talmo::posix_path
