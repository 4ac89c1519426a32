#pragma once
// Writes JSON for a page: byte for byte what nlohmann's dump() writes (compact,
// UTF-8 kept as it is, the same exception for a string that is not UTF-8),
// without its per-character work on long strings and large trees.

#include <nlohmann/json.hpp>
#include <string>

namespace talmo {

std::string dump_json(const nlohmann::json& value);
std::string dump_json(const nlohmann::ordered_json& value);

}  // namespace talmo
