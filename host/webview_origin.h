#pragma once

#include <string>

#include "base/url.h"

namespace talmo {

// The origin a web view keeps for its whole life, taken from its first URL:
// scheme "://" host [":" port]; "null" for data URLs and URLs without a
// host (or with an empty one, as file URLs have).
std::string webview_origin_of(const Url& url);

}  // namespace talmo
