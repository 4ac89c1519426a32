#pragma once
// Names shared by everything that builds or recognises app-local URLs and by
// the pages that ask for CSP nonces.

#include <string_view>

#include "config/app_origin.h"

namespace talmo {

// The scheme pages send bridge requests to (ipc://localhost/<command>).
constexpr std::string_view kBridgeScheme = "ipc";

// Pages carry these in `nonce` attributes; each occurrence becomes a fresh
// nonce when a content-security policy is configured.
constexpr std::string_view kScriptNonceToken = "__SHELL_SCRIPT_NONCE__";
constexpr std::string_view kStyleNonceToken = "__SHELL_STYLE_NONCE__";

}  // namespace talmo
