#pragma once
// URLs as the WHATWG URL Standard defines them: parsing (with an optional
// base), serialisation and origins. No global state; every input either
// parses or fails with a Result error.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace talmo {

class Url {
 public:
  // The basic URL parser. `base` resolves relative input.
  static Result<Url> parse(std::string_view input, const Url* base = nullptr);
  static Result<Url> parse(std::string_view input, std::string_view base);

  const std::string& href() const { return href_; }
  std::string_view scheme() const;  // "https"
  std::string protocol() const;     // "https:"
  std::string_view username() const;
  std::string_view password() const;
  std::string_view host() const;                     // serialised host with port, as URL.host
  std::string_view hostname() const;                 // serialised host without port
  bool has_host() const;                             // host is not null
  std::optional<uint16_t> port() const;              // null when default or absent
  std::string_view pathname() const;                 // serialised path (opaque paths as-is)
  std::string_view search() const;                   // "" or "?query"
  std::string_view hash() const;                     // "" or "#fragment"
  std::optional<std::string_view> query() const;     // without '?'
  std::optional<std::string_view> fragment() const;  // without '#'
  bool has_opaque_path() const;
  bool is_special() const;
  // The ASCII serialisation of the URL's origin; "null" when opaque.
  std::string origin() const;

  bool operator==(const Url& other) const { return href_ == other.href_; }

 private:
  friend class UrlParser;
  std::string href_;
  // Offsets of the components inside href_ (filled in by the parser).
  uint32_t scheme_end_ = 0, username_begin_ = 0, username_end_ = 0, password_end_ = 0,
           host_begin_ = 0, host_end_ = 0, path_begin_ = 0, query_begin_ = 0, fragment_begin_ = 0;
  std::optional<uint16_t> port_;
  bool has_host_ = false, opaque_path_ = false, has_query_ = false, has_fragment_ = false;
};

// Percent-decoding: "%41" -> 'A'; malformed escapes are kept as they are.
std::string percent_decode(std::string_view input);
// Percent-decoding, then UTF-8 decoding with U+FFFD for invalid sequences.
std::string percent_decode_utf8_lossy(std::string_view input);
// Replaces invalid UTF-8 sequences with U+FFFD (WHATWG "UTF-8 decode").
std::string utf8_lossy(std::string_view input);

}  // namespace talmo
