/*
 * Turns a JSON section into an UpdaterConfig or the first error met. parse_updater_config looks
 * each key up through find, which tells an absent key from an ambiguous one, then checks the type
 * and stores the value; read_windows does the same for the nested object. The transport rule is
 * applied last, once both the endpoints and the flag that relaxes it have been read.
 */
#include "plugins/updater_config.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <tuple>

namespace talmo {
namespace {

using nlohmann::json;

constexpr std::string_view kInsecureEndpoint =
    "The configured updater endpoint must use a secure protocol like `https`.";

// Finds a key given in either spelling; both at once is ambiguous.
Result<const json*> find(const json& object, const char* camel, const char* kebab) {
  // The result has three states: an error, a null pointer for an absent key, or a pointer into
  // `object`, which must outlive it. A null `kebab` means the key has one spelling. A key holding
  // JSON null counts as present.
  const auto a = object.find(camel);
  const auto b = kebab ? object.find(kebab) : object.end();
  if (a != object.end() && b != object.end())
    return fail(std::string("duplicate field `") + camel + "`");
  if (a != object.end()) return &*a;
  if (b != object.end()) return &*b;
  return static_cast<const json*>(nullptr);
}

Error wrong_type(const char* key, const char* expected) {
  return fail(std::string("invalid type for `") + key + "`: expected " + expected);
}

// An absent key leaves `out` at the caller's default; JSON null is not a boolean and fails.
Result<void> read_bool(const json& object, const char* camel, const char* kebab, bool& out) {
  auto value = find(object, camel, kebab);
  if (!value) return value.error();
  if (!*value) return {};
  if (!(*value)->is_boolean()) return wrong_type(camel, "a boolean");
  out = (*value)->get<bool>();
  return {};
}

Result<void> read_texts(const json& value, const char* key, std::vector<std::string>& out) {
  if (!value.is_array()) return wrong_type(key, "a list of texts");
  for (const auto& item : value) {
    if (!item.is_string()) return wrong_type(key, "a list of texts");
    out.push_back(item.get<std::string>());
  }
  return {};
}

Result<UpdaterWindowsConfig> read_windows(const json& value) {
  if (!value.is_object()) return wrong_type("windows", "an object");
  UpdaterWindowsConfig windows;
  auto mode = find(value, "installMode", "install-mode");
  if (!mode) return mode.error();
  if (*mode) {
    static constexpr std::pair<std::string_view, WindowsInstallMode> kModes[] = {
        {"basicUi", WindowsInstallMode::kBasicUi},
        {"quiet", WindowsInstallMode::kQuiet},
        {"passive", WindowsInstallMode::kPassive}};
    // is_string must be tested before get_ref, which throws on another type. Names match exactly,
    // so `Quiet` or a number falls through to the error, while a missing key keeps kPassive.
    const auto it = std::find_if(std::begin(kModes), std::end(kModes), [&](const auto& m) {
      return (*mode)->is_string() && m.first == (*mode)->get_ref<const std::string&>();
    });
    if (it == std::end(kModes))
      return wrong_type("installMode", "one of \"basicUi\", \"quiet\", \"passive\"");
    windows.install_mode = it->second;
  }
  auto args = find(value, "installerArgs", "installer-args");
  if (!args) return args.error();
  if (*args) {
    if (auto r = read_texts(**args, "installerArgs", windows.installer_args); !r) return r.error();
  }
  return windows;
}

}  // namespace

Result<UpdaterConfig> parse_updater_config(const json& section) {
  if (section.is_null()) return fail("missing field `pubkey`");
  if (!section.is_object()) return fail("invalid type: expected an object");
  UpdaterConfig config;

  auto endpoints = find(section, "endpoints", nullptr);
  if (!endpoints) return endpoints.error();
  // Endpoints are optional; without the key the list stays empty and the https rule has nothing to
  // test.
  if (*endpoints) {
    if (!(*endpoints)->is_array()) return wrong_type("endpoints", "a list of URLs");
    for (const auto& item : **endpoints) {
      if (!item.is_string()) return wrong_type("endpoints", "a list of URLs");
      auto url = Url::parse(item.get_ref<const std::string&>());
      if (!url) return fail("invalid URL in `endpoints`: " + url.error().message);
      config.endpoints.push_back(std::move(url).value());
    }
  }

  auto pubkey = find(section, "pubkey", nullptr);
  if (!pubkey) return pubkey.error();
  if (!*pubkey) return fail("missing field `pubkey`");
  if (!(*pubkey)->is_string()) return wrong_type("pubkey", "a text");
  config.pubkey = (*pubkey)->get<std::string>();

  auto windows = find(section, "windows", nullptr);
  if (!windows) return windows.error();
  // An explicit null counts as absent here, so config.windows stays empty; an empty object instead
  // gives the default Windows settings.
  if (*windows && !(*windows)->is_null()) {
    auto parsed = read_windows(**windows);
    if (!parsed) return parsed.error();
    config.windows = std::move(parsed).value();
  }

  // Each tuple pairs both spellings with a pointer to the field of `config` they set, so read_bool
  // writes straight into it.
  for (auto [camel, kebab, flag] : {
           std::tuple{"dangerousInsecureTransportProtocol",
                      "dangerous-insecure-transport-protocol",
                      &config.dangerous_insecure_transport_protocol},
           std::tuple{"dangerousAcceptInvalidCerts", "dangerous-accept-invalid-certs",
                      &config.dangerous_accept_invalid_certs},
           std::tuple{"dangerousAcceptInvalidHostnames", "dangerous-accept-invalid-hostnames",
                      &config.dangerous_accept_invalid_hostnames},
       }) {
    if (auto r = read_bool(section, camel, kebab, *flag); !r) return r.error();
  }

  // This must follow the flag loop: checked earlier, the flag would still be false and an http
  // endpoint would be refused even when the section allows it.
  if (!config.dangerous_insecure_transport_protocol) {
    for (const Url& endpoint : config.endpoints)
      if (endpoint.scheme() != "https") return fail(std::string(kInsecureEndpoint));
  }
  return config;
}

}  // namespace talmo
