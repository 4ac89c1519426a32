/*
 * Names a media type by comparing the input with a fixed table of byte signatures, and tries a
 * looser HTML test when no entry fits. A signature is one or two byte strings at fixed offsets,
 * and both must be present. Signatures are matched exactly, whereas HTML may follow white space
 * and be in either case. The bytes are only read, and the returned views point at constant text,
 * so they stay valid after the input is gone.
 */
#include "base/sniff.h"

#include <algorithm>
#include <array>

namespace talmo {
namespace {

using namespace std::string_view_literals;

// A byte string expected at a fixed distance from the start of the input. The table writes its
// bytes as sv literals, which carry their length; built from a plain C string, a view of a
// signature starting with a NUL would be empty.
struct Part {
  size_t offset = 0;
  std::string_view bytes;  // empty: no second part
};

// The second part tells apart formats that share a container header: after "RIFF", "WEBP" at
// offset 8 means image/webp and "WAVE" means audio/wav. It also tightens short signatures, as for
// "BM", which counts only when bytes 6 to 9 are zero. Left out, it is an empty part at offset 0,
// which matches every input.
struct Signature {
  std::string_view type;
  Part first;
  Part second = {};
};

// First match wins, so longer signatures come before shorter ones that share
// a prefix (an AMR header starts like a script's "#!").
constexpr Signature kSignatures[] = {
    // images
    {kPngType, {0, "\x89PNG\r\n\x1a\n"sv}},
    {"image/jpeg", {0, "\xFF\xD8\xFF"sv}},
    {"image/gif", {0, "GIF87a"sv}},
    {"image/gif", {0, "GIF89a"sv}},
    {"image/webp", {0, "RIFF"sv}, {8, "WEBP"sv}},
    {"image/bmp", {0, "BM"sv}, {6, "\0\0\0\0"sv}},
    {kIcoType, {0, "\0\0\1\0"sv}},
    {"image/tiff", {0, "II*\0"sv}},
    {"image/tiff", {0, "MM\0*"sv}},
    {"image/avif", {4, "ftypavif"sv}},
    {"image/heif", {4, "ftypheic"sv}},
    {"image/vnd.adobe.photoshop", {0, "8BPS"sv}},
    // audio
    {"audio/mpeg", {0, "ID3"sv}},
    {"audio/mpeg", {0, "\xFF\xFB"sv}},
    {"audio/ogg", {0, "OggS"sv}},
    {"audio/x-flac", {0, "fLaC"sv}},
    {"audio/wav", {0, "RIFF"sv}, {8, "WAVE"sv}},
    {"audio/aiff", {0, "FORM"sv}, {8, "AIFF"sv}},
    {"audio/mp4", {4, "ftypM4A "sv}},
    {"audio/midi", {0, "MThd"sv}},
    {"audio/amr", {0, "#!AMR"sv}},
    // video
    {"video/mp4", {4, "ftypisom"sv}},
    {"video/mp4", {4, "ftypiso2"sv}},
    {"video/mp4", {4, "ftypmp41"sv}},
    {"video/mp4", {4, "ftypmp42"sv}},
    {"video/mp4", {4, "ftypavc1"sv}},
    {"video/quicktime", {4, "ftypqt  "sv}},
    {"video/webm", {0, "\x1A\x45\xDF\xA3"sv}},
    {"video/x-msvideo", {0, "RIFF"sv}, {8, "AVI "sv}},
    {"video/x-flv", {0, "FLV\x01"sv}},
    {"video/mpeg", {0, "\0\0\1\xBA"sv}},
    {"video/mpeg", {0, "\0\0\1\xB3"sv}},
    // fonts
    {"font/woff", {0, "wOFF"sv}},
    {"font/woff2", {0, "wOF2"sv}},
    {"font/ttf", {0, "\0\1\0\0\0"sv}},
    {"font/otf", {0, "OTTO"sv}},
    // archives
    {"application/zip", {0, "PK\x03\x04"sv}},
    {"application/gzip", {0, "\x1F\x8B"sv}},
    {"application/x-bzip2", {0, "BZh"sv}},
    {"application/x-xz",
     {0,
      "\xFD"
      "7zXZ\0"sv}},
    {"application/x-7z-compressed", {0, "7z\xBC\xAF\x27\x1C"sv}},
    {"application/vnd.rar", {0, "Rar!\x1A\x07"sv}},
    {"application/zstd", {0, "\x28\xB5\x2F\xFD"sv}},
    {"application/x-tar", {257, "ustar"sv}},
    // documents
    {"application/pdf", {0, "%PDF-"sv}},
    {"application/rtf", {0, "{\\rtf"sv}},
    {"application/postscript", {0, "%!PS"sv}},
    // executables
    {"application/x-executable",
     {0,
      "\x7F"
      "ELF"sv}},
    {"application/vnd.microsoft.portable-executable", {0, "MZ"sv}},
    {"application/x-mach-binary", {0, "\xFE\xED\xFA\xCE"sv}},
    {"application/x-mach-binary", {0, "\xFE\xED\xFA\xCF"sv}},
    {"application/x-mach-binary", {0, "\xCE\xFA\xED\xFE"sv}},
    {"application/x-mach-binary", {0, "\xCF\xFA\xED\xFE"sv}},
    {"application/wasm", {0, "\0asm"sv}},
    // text
    {"text/xml", {0, "<?xml"sv}},
    {"text/x-shellscript", {0, "#!"sv}},
};

// Tried in this order, without regard to case; each must be followed by '>' or a space.
constexpr std::array<std::string_view, 17> kHtmlStarts = {"<!DOCTYPE HTML",
                                                          "<HTML",
                                                          "<HEAD",
                                                          "<SCRIPT",
                                                          "<IFRAME",
                                                          "<H1",
                                                          "<DIV",
                                                          "<FONT",
                                                          "<TABLE",
                                                          "<A",
                                                          "<STYLE",
                                                          "<TITLE",
                                                          "<B",
                                                          "<BODY",
                                                          "<BR",
                                                          "<P",
                                                          "<!--"};

bool has_part(std::span<const uint8_t> bytes, const Part& part) {
  // The size test comes first so that the comparison never reads past the end: "ustar" at offset
  // 257 needs at least 262 bytes. Both sides are compared as unsigned bytes, because a plain char
  // may be signed and a value such as 0x89 would then be negative and never match.
  return bytes.size() >= part.offset + part.bytes.size() &&
         std::equal(part.bytes.begin(), part.bytes.end(), bytes.begin() + part.offset,
                    [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; });
}

// Folds only ASCII letters. The tags in the table are already upper case, so only the input passes
// through here.
uint8_t upper(uint8_t c) {
  return c >= 'a' && c <= 'z' ? c - 32 : c;
}

bool is_html(std::span<const uint8_t> bytes) {
  size_t start = 0;
  // White space before the first tag is skipped; input of nothing else leaves an empty rest, which
  // no tag matches.
  while (start < bytes.size() &&
         (bytes[start] == ' ' || bytes[start] == '\t' || bytes[start] == '\n' ||
          bytes[start] == '\f' || bytes[start] == '\r'))
    ++start;
  std::span<const uint8_t> rest = bytes.subspan(start);
  for (std::string_view tag : kHtmlStarts) {
    // Equal length is also too short, because the byte after the tag is read below.
    if (rest.size() <= tag.size()) continue;
    bool same = std::equal(tag.begin(), tag.end(), rest.begin(),
                           [](char a, uint8_t b) { return static_cast<uint8_t>(a) == upper(b); });
    uint8_t next = rest[tag.size()];
    // The byte after the tag keeps a short tag from matching a longer word: "<body>" fits "<B" but
    // continues with "o", so the search goes on to "<BODY". Input such as "<br/>" is not
    // recognised, since "/" is not accepted here.
    if (same && (next == '>' || next == ' ')) return true;
  }
  return false;
}

}  // namespace

// Signatures are tried before HTML. They are tied to fixed offsets, so "<?xml" after a leading
// space is not taken for XML. Empty input gives nothing, as each signature has a non-empty first
// part.
std::optional<std::string_view> sniff_content_type(std::span<const uint8_t> bytes) {
  for (const Signature& sig : kSignatures)
    if (has_part(bytes, sig.first) && has_part(bytes, sig.second)) return sig.type;
  if (is_html(bytes)) return "text/html";
  return std::nullopt;
}

}  // namespace talmo
