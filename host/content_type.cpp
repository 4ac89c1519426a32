/*
 * Chooses a MIME type in two stages: the bytes are sniffed first, and the extension table settles
 * what sniffing leaves open. The table has a default, so there is always an answer.
 */
#include "host/content_type.h"

#include <utility>

#include "base/sniff.h"

namespace talmo {

std::string_view extension_content_type(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {"bin", "application/octet-stream"},
      {"css", "text/css"},
      {"less", "text/css"},
      {"sass", "text/css"},
      {"styl", "text/css"},
      {"csv", "text/csv"},
      {"html", "text/html"},
      {"ico", "image/vnd.microsoft.icon"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"json", "application/json"},
      {"jsonld", "application/ld+json"},
      {"mp4", "video/mp4"},
      {"rtf", "application/rtf"},
      {"svg", "image/svg+xml"},
      {"txt", "text/plain"},
  };
  size_t dot = path.rfind('.');
  // The comparison is case-sensitive: "a.CSS" yields "CSS", matches no row and ends as text/html.
  std::string_view extension = dot == std::string_view::npos ? path : path.substr(dot + 1);
  for (const auto& [ext, type] : kTypes)
    if (ext == extension) return type;
  return "text/html";
}

std::string_view asset_content_type(std::span<const uint8_t> bytes, std::string_view path) {
  if (!path.ends_with(".svg")) {
    auto sniffed = sniff_content_type(bytes);
    // Plain text cannot tell a stylesheet from a script, so the extension gets to refine it.
    if (sniffed && *sniffed != "text/plain") return *sniffed;
  }
  return extension_content_type(path);
}

}  // namespace talmo
