#pragma once
// The host parser of URLs: domains (IDNA to ASCII), IPv4 in all its number
// forms, bracketed IPv6 and the opaque hosts of non-special schemes.

#include <string>
#include <string_view>

#include "base/result.h"

namespace talmo {

// Parses the host text of a URL (still percent-encoded) and returns the
// serialised host. `is_opaque` is set for URLs whose scheme is not special.
Result<std::string> parse_url_host(std::string_view input, bool is_opaque);

}  // namespace talmo
