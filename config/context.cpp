/*
 * Assembles the Context step by step: identity, main window, development URL, icons, service
 * settings, package data, and finally the capability set. A step that can fail returns at once
 * with a prefix naming the value at fault, so a caller never receives a half-filled Context.
 */
#include "config/context.h"

#include "build_settings.h"

namespace talmo {

Result<Context> build_context() {
  Context context;
  ShellConfig& config = context.config;

  config.identity.product_name = "Talmo";
  config.identity.version = TALMO_SHELL_VERSION;  // the project version
  config.identity.identifier = "com.talmo.desktop";

  // The label is not set here, while build_capability_set ties its grants to the window label
  // main.
  WindowEntry main_window;
  main_window.title = "Talmo";
  main_window.width = 1200;
  main_window.height = 800;
  config.windows.push_back(std::move(main_window));

  // Security settings, tray and global scripts all keep their defaults:
  // nothing set, nothing injected, pattern "brownfield".

  auto dev_url = Url::parse("http://localhost:3000/");
  if (!dev_url) return fail("development server URL: " + dev_url.error().message);
  config.build.dev_url = std::move(dev_url).value();
  config.build.frontend_dist = "../dummy-dist";

  config.packaging.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                            "icons/icon.icns", "icons/icon.ico"};

  using nlohmann::json;
  // The names used as keys here are the ones ShellConfig::plugin_config looks up.
  config.plugins["updater"] = {
      {"active", true},
      {"endpoints",
       json::array({std::string(kServiceOrigin) + "/api/update/{{target}}/{{current_version}}"})},
      {"pubkey", std::string(kUpdaterPubkey)},
  };
  // The nested braces make objects, giving a desktop object whose schemes member is an array
  // holding talmo.
  config.plugins["deep-link"] = {{"desktop", {{"schemes", json::array({"talmo"})}}}};

  // Version and product name are optionals; dereferencing them here relies on the identity having
  // been filled above.
  auto version = Semver::parse(*config.identity.version);
  if (!version) return fail("package version: " + version.error().message);
  context.package = PackageInfo{
      .name = *config.identity.product_name,
      .version = std::move(version).value(),
      .authors = "you",
      .description = "A Talmo app",
      .unit_name = "app",
  };

  context.default_window_icon = default_window_icon();

  // The CapabilitySet is made last.
  auto capabilities = build_capability_set();
  if (!capabilities) return fail("capability set: " + capabilities.error().message);
  context.capabilities = std::move(*capabilities);

  return context;
}

}  // namespace talmo
