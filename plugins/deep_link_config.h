#pragma once
// The deep-link service's configuration section, `plugins.deep-link`.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace talmo {

// URL schemes and web domains the application answers; the name and role
// are only for the bundle declaration.
struct DeepLinkProtocol {
  std::vector<std::string> schemes;  // without "://"
  std::vector<std::string> domains;
  std::optional<std::string> name;
  std::optional<std::string> role;
};

struct DeepLinkConfig {
  std::vector<DeepLinkProtocol> desktop;
  std::vector<nlohmann::json> mobile;  // associated-domain objects, kept as given
};

// JSON null (no section) gives no configuration. `desktop` is one protocol
// entry or a list of them; unknown keys are ignored.
Result<std::optional<DeepLinkConfig>> parse_deep_link_config(const nlohmann::json& section);

}  // namespace talmo
