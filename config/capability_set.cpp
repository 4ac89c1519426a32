/*
 * Expands the compiled-in manifests into a table from command keys to rules, and answers lookups
 * against such tables. build_capability_set runs each source through build_manifest, lets
 * granted_keys follow the core default set into the group default sets, and gives each resulting
 * key one rule for the main window. At run time lookup reads just the denied and allowed tables,
 * and a denial that applies wins. The built set has no denied rules, so there a command is refused
 * for want of an allowed rule that applies.
 */
#include "config/capability_set.h"

#include <algorithm>
#include <set>

namespace talmo {
namespace {

// One permission manifest in compact form. For a command group, `commands` are
// all the group's commands and `defaults` the commands of its default set in
// stored order; each command yields an "allow-" and a "deny-" permission. The
// `core` manifest has no commands; its default set names other default sets.
struct ManifestSource {
  std::string_view name;
  std::string_view commands;
  std::string_view defaults;
};

// In ascending name order.
constexpr ManifestSource kManifests[] = {
    {"core", "",
     "core:path:default core:event:default core:window:default core:webview:default "
     "core:app:default core:image:default core:resources:default core:menu:default "
     "core:tray:default"},
    {"core:app",
     "app_hide app_show bundle_type default_window_icon fetch_data_store_identifiers identifier "
     "name register_listener remove_data_store remove_listener set_app_theme set_dock_visibility "
     "shell_version version",
     "version name shell_version identifier bundle_type register_listener remove_listener"},
    {"core:event", "emit emit_to listen unlisten", "listen unlisten emit emit_to"},
    {"core:image", "from_bytes from_path new rgba size", "new from_bytes from_path rgba size"},
    {"core:menu",
     "append create_default get insert is_checked is_enabled items new popup prepend remove "
     "remove_at set_accelerator set_as_app_menu set_as_help_menu_for_nsapp set_as_window_menu "
     "set_as_windows_menu_for_nsapp set_checked set_enabled set_icon set_text text",
     "new append prepend insert remove remove_at items get popup create_default set_as_app_menu "
     "set_as_window_menu text set_text is_enabled set_enabled set_accelerator "
     "set_as_windows_menu_for_nsapp set_as_help_menu_for_nsapp is_checked set_checked set_icon"},
    {"core:path", "basename dirname extname is_absolute join normalize resolve resolve_directory",
     "resolve_directory resolve normalize join dirname extname basename is_absolute"},
    {"core:resources", "close", "close"},
    {"core:tray",
     "get_by_id new remove_by_id set_icon set_icon_as_template set_menu "
     "set_show_menu_on_left_click set_temp_dir_path set_title set_tooltip set_visible",
     "new get_by_id remove_by_id set_icon set_menu set_tooltip set_title set_visible "
     "set_temp_dir_path set_icon_as_template set_show_menu_on_left_click"},
    {"core:webview",
     "clear_all_browsing_data create_webview create_webview_window get_all_webviews "
     "internal_toggle_devtools print reparent set_webview_auto_resize "
     "set_webview_background_color set_webview_focus set_webview_position set_webview_size "
     "set_webview_zoom webview_close webview_hide webview_position webview_show webview_size",
     "get_all_webviews webview_position webview_size internal_toggle_devtools"},
    {"core:window",
     "available_monitors center close create current_monitor cursor_position destroy "
     "get_all_windows hide inner_position inner_size internal_toggle_maximize is_always_on_top "
     "is_closable is_decorated is_enabled is_focused is_fullscreen is_maximizable is_maximized "
     "is_minimizable is_minimized is_resizable is_visible maximize minimize monitor_from_point "
     "outer_position outer_size primary_monitor request_user_attention scale_factor "
     "set_always_on_bottom set_always_on_top set_background_color set_badge_count "
     "set_badge_label set_closable set_content_protected set_cursor_grab set_cursor_icon "
     "set_cursor_position set_cursor_visible set_decorations set_effects set_enabled set_focus "
     "set_focusable set_fullscreen set_icon set_ignore_cursor_events set_max_size "
     "set_maximizable set_min_size set_minimizable set_overlay_icon set_position "
     "set_progress_bar set_resizable set_shadow set_simple_fullscreen set_size "
     "set_size_constraints set_skip_taskbar set_theme set_title set_title_bar_style "
     "set_visible_on_all_workspaces show start_dragging start_resize_dragging theme title "
     "toggle_maximize unmaximize unminimize",
     "get_all_windows scale_factor inner_position outer_position inner_size outer_size "
     "is_fullscreen is_minimized is_maximized is_focused is_decorated is_resizable "
     "is_maximizable is_minimizable is_closable is_visible is_enabled title current_monitor "
     "primary_monitor monitor_from_point available_monitors cursor_position theme "
     "is_always_on_top internal_toggle_maximize"},
    {"deep-link", "get_current is_registered register unregister", "get_current"},
    {"log", "log", "log"},
    {"store",
     "clear delete entries get get_store has keys length load reload reset save set values",
     "load get_store set get has delete clear reset keys values entries length reload save"},
    {"updater", "check download download_and_install install",
     "check download install download_and_install"},
};

constexpr std::string_view kCoreManifest = "core";
constexpr std::string_view kCorePrefix = "core:";
constexpr std::string_view kDefaultSuffix = ":default";
constexpr std::string_view kMainWindow = "main";

// Splits at spaces. Repeated, leading or trailing spaces yield no empty words, and an empty text
// yields an empty list, which is how build_manifest recognises the core manifest.
std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    // find gives npos after the last space; clamping it to the length lets the last word end
    // without a trailing space.
    const size_t end = std::min(text.find(' ', i), text.size());
    if (end > i) out.emplace_back(text.substr(i, end - i));
    i = end + 1;
  }
  return out;
}

// Permission identifiers are written with hyphens while the commands they carry keep their
// underscores: emit_to becomes emit-to in allow-emit-to.
std::string hyphenated(std::string command) {
  std::replace(command.begin(), command.end(), '_', '-');
  return command;
}

// For core:event, the command emit_to yields the permissions allow-emit-to and deny-emit-to, each
// listing emit_to itself. The default set keeps the order of the source's defaults. A default that
// is not among the group's commands fails the build of the whole set, so a typing slip in the
// constants does not pass silently.
Result<PermissionManifest> build_manifest(const ManifestSource& source) {
  PermissionManifest manifest;
  const std::vector<std::string> commands = words(source.commands);
  for (const std::string& command : commands) {
    const std::string allow = "allow-" + hyphenated(command);
    const std::string deny = "deny-" + hyphenated(command);
    // This reference stays usable while the deny entry is inserted below, since a std::map does
    // not move its elements.
    Permission& allowing = manifest.permissions[allow];
    allowing.identifier = allow;
    allowing.commands_allow = {command};
    Permission& denying = manifest.permissions[deny];
    denying.identifier = deny;
    denying.commands_deny = {command};
  }
  PermissionSet defaults;
  defaults.identifier = "default";
  for (std::string member : words(source.defaults)) {
    // Only members of a command group are checked and rewritten to allow- identifiers. The core
    // manifest has no commands, so members such as core:path:default stay as written for
    // granted_keys to resolve.
    if (!commands.empty()) {
      if (std::find(commands.begin(), commands.end(), member) == commands.end())
        return fail("default set of " + std::string(source.name) + " names unknown command " +
                    member);
      member = "allow-" + hyphenated(member);
    }
    defaults.permissions.push_back(std::move(member));
  }
  manifest.default_set = std::move(defaults);
  return manifest;
}

// The keys granted by the `core` default set: each member names a group
// manifest's default set, whose permissions each allow one command.
Result<std::set<std::string>> granted_keys(
    const std::map<std::string, PermissionManifest>& manifests) {
  // Only groups named by the core default set add keys. The deep-link, log, store and updater
  // manifests are built too, but nothing here grants their commands.
  std::set<std::string> keys;
  for (const std::string& member :
       manifests.at(std::string(kCoreManifest)).default_set->permissions) {
    // Both ends are checked because the cuts below remove a fixed number of characters without
    // looking at them.
    if (!member.starts_with(kCorePrefix) || !member.ends_with(kDefaultSuffix))
      return fail("core default set names no group default set: " + member);
    // The member core:event:default loses its suffix to give the manifest name core:event, then
    // its prefix to give the group event. The command listen thus ends up as the key
    // plugin:event|listen.
    const std::string name = member.substr(0, member.size() - kDefaultSuffix.size());
    const auto manifest = manifests.find(name);
    if (manifest == manifests.end()) return fail("no permission manifest named " + name);
    const std::string group = name.substr(kCorePrefix.size());
    // The at() below finds each identifier of a command group, because build_manifest puts into
    // the default set only allow- permissions it has just created.
    for (const std::string& id : manifest->second.default_set->permissions) {
      for (const std::string& command : manifest->second.permissions.at(id).commands_allow)
        keys.insert("plugin:" + group + "|" + command);
    }
  }
  return keys;
}

// An empty pattern list matches nothing, so a rule with neither window nor web view patterns never
// applies.
bool any_matches(const std::vector<GlobPattern>& patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [label](const GlobPattern& p) { return p.matches(label); });
}

bool applies(const Rule& rule, std::string_view window_label, std::string_view webview_label,
             const RequestOrigin& origin) {
  // The conditional binds last: with a remote_url the origin must be remote and its URL must
  // match; without one the origin must be local. No rule therefore serves both kinds of page.
  const bool origin_met =
      rule.remote_url ? !origin.local && rule.remote_url->matches(origin.url) : origin.local;
  // One matching label is enough. A rule that lists only the window main covers each web view in
  // that window, whatever the web view's own label.
  return origin_met &&
         (any_matches(rule.webviews, webview_label) || any_matches(rule.windows, window_label));
}

}  // namespace

CapabilitySet::CapabilitySet(RuleTable allowed, RuleTable denied,
                             std::map<uint64_t, Scope> command_scopes,
                             std::map<std::string, Scope> global_scopes, bool app_command_rule,
                             std::map<std::string, PermissionManifest> manifests)
    : allowed_(std::move(allowed)),
      denied_(std::move(denied)),
      command_scopes_(std::move(command_scopes)),
      global_scopes_(std::move(global_scopes)),
      app_command_rule_(app_command_rule),
      manifests_(std::move(manifests)) {}

// Denials are read first, so one that applies ends the lookup whatever the allowed table holds. A
// returned vector is never empty: no entry for the key and no applicable rule both give nullopt.
// The pointers refer to elements of allowed_, in table order.
std::optional<std::vector<const Rule*>> CapabilitySet::lookup(std::string_view key,
                                                              std::string_view window_label,
                                                              std::string_view webview_label,
                                                              const RequestOrigin& origin) const {
  // A denial is judged like an allowance: its origin and its label patterns.
  if (const auto denied = denied_.find(key); denied != denied_.end()) {
    for (const Rule& rule : denied->second)
      if (applies(rule, window_label, webview_label, origin)) return std::nullopt;
  }
  // The table's transparent comparison lets find take the string_view without building a
  // std::string.
  const auto allowed = allowed_.find(key);
  if (allowed == allowed_.end()) return std::nullopt;
  std::vector<const Rule*> selected;
  for (const Rule& rule : allowed->second)
    if (applies(rule, window_label, webview_label, origin)) selected.push_back(&rule);
  if (selected.empty()) return std::nullopt;
  return selected;
}

// The pattern is compiled before the table is touched, so a failure changes nothing. The new rule
// has no remote_url and therefore serves local pages only. It joins the rules the key already has,
// and an applicable denial still outranks it.
Result<void> CapabilitySet::allow_local(std::string key, std::string_view window_pattern) {
  auto pattern = GlobPattern::compile(window_pattern);
  if (!pattern) return pattern.error();
  Rule rule;
  rule.windows.push_back(std::move(*pattern));
  // Appending may reallocate the key's vector, so pointers that lookup returned earlier for this
  // key must not be used afterwards.
  allowed_[std::move(key)].push_back(std::move(rule));
  return {};
}

Result<CapabilitySet> build_capability_set() {
  std::map<std::string, PermissionManifest> manifests;
  for (const ManifestSource& source : kManifests) {
    auto manifest = build_manifest(source);
    if (!manifest) return manifest.error();
    // emplace would keep the first of two manifests with the same name, so names in kManifests
    // must stay distinct.
    manifests.emplace(source.name, std::move(manifest).value());
  }

  auto keys = granted_keys(manifests);
  if (!keys) return keys.error();
  RuleTable allowed;
  for (const std::string& key : *keys) {
    // Compiled anew for each key because the pattern is moved into that key's rule.
    auto main = GlobPattern::compile(kMainWindow);
    if (!main) return main.error();
    std::vector<Rule> rules(1);
    rules[0].windows.push_back(std::move(main).value());
    allowed.emplace(key, std::move(rules));
  }

  // The keys were copied out as strings of their own, so the manifests can be moved away here. No
  // denied rules and no scopes are set.
  return CapabilitySet(std::move(allowed), {}, {}, {}, /*app_command_rule=*/false,
                       std::move(manifests));
}

}  // namespace talmo
