#pragma once
// Content sniffing: the media type that a byte sequence's leading signature
// shows, for common binary formats and for HTML, XML and shell-script text.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace talmo {

// The media types of the images the shell can decode, as sniffing names them.
inline constexpr std::string_view kPngType = "image/png";
inline constexpr std::string_view kIcoType = "image/vnd.microsoft.icon";

std::optional<std::string_view> sniff_content_type(std::span<const uint8_t> bytes);

}  // namespace talmo
