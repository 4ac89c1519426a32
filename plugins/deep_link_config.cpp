/*
 * Validates a JSON section and turns it into a DeepLinkConfig, stopping at the first problem.
 * parse_deep_link_config walks the section and hands desktop entries to read_protocol, which fills
 * one DeepLinkProtocol through read_texts and read_text; mobile entries are only checked to be
 * objects. No state is kept between calls.
 */
#include "plugins/deep_link_config.h"

#include <algorithm>
#include <string_view>

namespace talmo {
namespace {

using nlohmann::json;

Error wrong_type(const std::string& key, const char* expected) {
  return fail("invalid type for `" + key + "`: expected " + expected);
}

// RFC 3986: ALPHA *( ALPHA / DIGIT / "+" / "-" / "." )
bool is_scheme(std::string_view s) {
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  return !s.empty() && alpha(s[0]) && std::all_of(s.begin() + 1, s.end(), [&](char c) {
           return alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
         });
}

// A missing key leaves the list as it was, but an explicit null is an error, unlike in read_text.
Result<void> read_texts(const json& entry, const char* key, std::vector<std::string>& out) {
  const auto it = entry.find(key);
  if (it == entry.end()) return {};
  if (!it->is_array()) return wrong_type(key, "a list of texts");
  for (const auto& item : *it) {
    if (!item.is_string()) return wrong_type(key, "a list of texts");
    out.push_back(item.get<std::string>());
  }
  return {};
}

Result<void> read_text(const json& entry, const char* key, std::optional<std::string>& out) {
  const auto it = entry.find(key);
  if (it == entry.end() || it->is_null()) return {};
  if (!it->is_string()) return wrong_type(key, "a text");
  out = it->get<std::string>();
  return {};
}

Result<DeepLinkProtocol> read_protocol(const json& entry) {
  if (!entry.is_object()) return wrong_type("desktop", "a protocol entry or a list of them");
  DeepLinkProtocol protocol;
  if (auto r = read_texts(entry, "schemes", protocol.schemes); !r) return r.error();
  for (const auto& scheme : protocol.schemes)
    if (!is_scheme(scheme)) return fail("invalid scheme `" + scheme + "` in `schemes`");
  if (auto r = read_texts(entry, "domains", protocol.domains); !r) return r.error();
  if (auto r = read_text(entry, "name", protocol.name); !r) return r.error();
  if (auto r = read_text(entry, "role", protocol.role); !r) return r.error();
  return protocol;
}

}  // namespace

Result<std::optional<DeepLinkConfig>> parse_deep_link_config(const json& section) {
  // An empty object differs from null: it yields a configuration with both lists empty.
  if (section.is_null()) return std::optional<DeepLinkConfig>();
  if (!section.is_object()) return fail("invalid type: expected an object");
  DeepLinkConfig config;

  if (const auto desktop = section.find("desktop"); desktop != section.end() && !desktop->is_null()) {
    const bool list = desktop->is_array();
    // A lone entry is wrapped in a one-element array, so both forms share the loop; an empty list
    // gives no protocols.
    for (const auto& entry : list ? *desktop : json::array({*desktop})) {
      auto protocol = read_protocol(entry);
      if (!protocol) return protocol.error();
      config.desktop.push_back(std::move(protocol).value());
    }
  }

  if (const auto mobile = section.find("mobile"); mobile != section.end() && !mobile->is_null()) {
    if (!mobile->is_array()) return wrong_type("mobile", "a list of associated-domain objects");
    for (const auto& entry : *mobile) {
      if (!entry.is_object()) return wrong_type("mobile", "a list of associated-domain objects");
      config.mobile.push_back(entry);
    }
  }
  return std::optional<DeepLinkConfig>(std::move(config));
}

}  // namespace talmo
