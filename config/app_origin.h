#pragma once
// The app-local origin: the custom scheme the shell answers from its
// compiled-in assets, and its one host. Pages of this origin are local.

#include <string_view>

namespace talmo {

constexpr std::string_view kAppScheme = "app";
constexpr std::string_view kAppHost = "localhost";
constexpr std::string_view kAppOrigin = "app://localhost";

static_assert(kAppOrigin.substr(0, kAppScheme.size()) == kAppScheme &&
                  kAppOrigin.substr(kAppScheme.size(), 3) == "://" &&
                  kAppOrigin.substr(kAppScheme.size() + 3) == kAppHost,
              "kAppOrigin is kAppScheme://kAppHost");

}  // namespace talmo
