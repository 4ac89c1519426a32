#pragma once
// The content type of a served asset: sniffed from its bytes, else taken from
// the extension of its path.

#include <cstdint>
#include <span>
#include <string_view>

namespace talmo {

// The type for the text after the last '.' of `path` (the whole path without
// one); "text/html" for anything not in the table.
std::string_view extension_content_type(std::string_view path);

// Sniffs `bytes` unless `path` ends in ".svg"; a sniffed type other than
// "text/plain" wins, otherwise the extension decides.
std::string_view asset_content_type(std::span<const uint8_t> bytes, std::string_view path);

}  // namespace talmo
