#pragma once
// The scripts injected at document start into every document of a web view's
// main frame, in the order they must run.

#include <string>
#include <string_view>
#include <vector>

namespace talmo {

struct PageScriptParams {
  std::string invoke_key;
  std::string window_label;
  std::string webview_label;
  // Names of the command groups registered when the web view is built, in
  // registration order; only `path`, `event`, `window` and `webview` add a script.
  std::vector<std::string> groups;
  bool freeze_prototype = false;
  bool zoom_hotkeys_enabled = false;
};

std::vector<std::string> page_scripts(const PageScriptParams& params);

// `JSON.parse('<json_text>')` with every backslash and single quote (and any raw
// line break) escaped, so the text survives as a single-quoted JS string.
std::string js_parse_literal(std::string_view json_text);

}  // namespace talmo
