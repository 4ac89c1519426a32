// Build-time generator: turns the front-end directory into a C++ source that
// defines talmo::compiled_assets(). Every file becomes an entry keyed by its
// path with a root slash, brotli-compressed; HTML files also get the CSP
// hashes of their inline scripts and styles. The service origin is written
// into the files in place of __SERVICE_ORIGIN__ before anything is hashed.
//
// Usage: asset_gen <input dir> <output .cpp> <service origin>

#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kOriginToken = "__SERVICE_ORIGIN__";

struct Hash {
  bool script;
  std::string source;
};

struct Entry {
  std::string key;
  std::string compressed;
  std::vector<Hash> hashes;
};

[[noreturn]] void die(const std::string& message) {
  std::cerr << "asset_gen: " << message << '\n';
  std::exit(1);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) die("cannot read " + path.string());
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

std::string compress(const std::string& data) {
  std::string out(BrotliEncoderMaxCompressedSize(data.size()), '\0');
  size_t size = out.size();
  if (!BrotliEncoderCompress(11, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                             reinterpret_cast<const uint8_t*>(data.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data())))
    die("brotli compression failed");
  out.resize(size);
  return out;
}

std::string sha256_source(std::string_view body) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(body.data()), body.size(), digest);
  unsigned char b64[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
  int n = EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), n) + "'";
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

bool is_space(char c) {
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// Whether a lower-cased start tag (without its closing '>') has the attribute.
bool has_attribute(std::string_view tag, std::string_view name) {
  for (size_t at = tag.find(name); at != std::string_view::npos; at = tag.find(name, at + 1)) {
    size_t end = at + name.size();
    if (is_space(tag[at - 1]) &&
        (end == tag.size() || tag[end] == '=' || tag[end] == '/' || is_space(tag[end])))
      return true;
  }
  return false;
}

// Hashes the bodies of inline <script> and <style> elements in document
// order. Our own pages are the input, so a plain scan suffices; a script
// with a src attribute has no inline body and is skipped.
std::vector<Hash> inline_hashes(const std::string& html) {
  const std::string text = lower(html);
  std::vector<Hash> hashes;
  size_t pos = 0;
  while (true) {
    size_t script = text.find("<script", pos), style = text.find("<style", pos);
    size_t open = std::min(script, style);
    if (open == std::string::npos) break;
    bool is_script = open == script;
    std::string_view name = is_script ? "script" : "style";
    size_t after_name = open + 1 + name.size();
    if (after_name >= text.size()) break;
    char next = text[after_name];
    if (next != '>' && next != '/' && !is_space(next)) {
      pos = after_name;
      continue;
    }
    size_t tag_end = text.find('>', after_name);
    if (tag_end == std::string::npos) die("unterminated <" + std::string(name) + "> tag");
    std::string_view tag(text.data() + open, tag_end - open);
    size_t close = text.find("</" + std::string(name), tag_end + 1);
    if (close == std::string::npos) die("unterminated <" + std::string(name) + "> element");
    bool external = is_script && has_attribute(tag, "src");
    if (!external)
      hashes.push_back({is_script, sha256_source(std::string_view(html).substr(
                                       tag_end + 1, close - tag_end - 1))});
    pos = close;
  }
  return hashes;
}

// A C string literal that reproduces `s` byte for byte.
std::string literal(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
  }
  return out + "\"";
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string render(const std::vector<Entry>& entries) {
  std::ostringstream out;
  out << "// Generated by asset_gen; do not edit.\n"
         "#include \"host/asset_table.h\"\n\n"
         "namespace talmo {\nnamespace {\n";
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    out << "\nconstexpr uint8_t kData" << i << "[] = {";
    for (size_t b = 0; b < e.compressed.size(); ++b)
      out << (b % 16 ? " " : "\n    ")
          << static_cast<unsigned>(static_cast<unsigned char>(e.compressed[b])) << ',';
    out << "\n};\n";
    if (!e.hashes.empty()) {
      out << "constexpr CspHash kHashes" << i << "[] = {\n";
      for (const Hash& h : e.hashes)
        out << "    {CspHash::Kind::" << (h.script ? "Script" : "Style") << ", "
            << literal(h.source) << "},\n";
      out << "};\n";
    }
  }
  out << "\nconstexpr Asset kAssets[] = {\n";
  for (size_t i = 0; i < entries.size(); ++i)
    out << "    {" << literal(entries[i].key) << ", kData" << i << ", "
        << (entries[i].hashes.empty() ? "{}" : "kHashes" + std::to_string(i)) << "},\n";
  out << "};\n\n}  // namespace\n\n"
         "const AssetTable& compiled_assets() {\n"
         "  static constexpr AssetTable table{kAssets, {}};\n"
         "  return table;\n"
         "}\n\n}  // namespace talmo\n";
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) die("usage: asset_gen <input dir> <output .cpp> <service origin>");
  const fs::path input = argv[1];
  const fs::path output = fs::absolute(argv[2]);
  const std::string_view origin = argv[3];
  // The origin lands inside page scripts: only plain URL characters may pass.
  if (origin.empty() || origin.find_first_of("\"'<>\\` ") != std::string_view::npos ||
      std::any_of(origin.begin(), origin.end(),
                  [](unsigned char c) { return c < 0x21 || c > 0x7e; }))
    die("refusing service origin " + std::string(origin));
  if (!fs::is_directory(input)) die("not a directory: " + input.string());

  std::vector<Entry> entries;
  for (const auto& item : fs::recursive_directory_iterator(input)) {
    if (!item.is_regular_file()) continue;
    std::string key = "/" + item.path().lexically_relative(input).generic_string();
    std::string data = read_file(item.path());
    replace_all(data, kOriginToken, origin);
    std::vector<Hash> hashes;
    if (ends_with(lower(key), ".html")) hashes = inline_hashes(data);
    entries.push_back({std::move(key), compress(data), std::move(hashes)});
  }
  if (entries.empty()) die("no files in " + input.string());
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.key < b.key; });

  fs::create_directories(output.parent_path());
  std::ofstream out(output, std::ios::binary | std::ios::trunc);
  out << render(entries);
  if (!out) die("cannot write " + output.string());
  return 0;
}
