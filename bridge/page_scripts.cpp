/*
 * Turns the embedded script templates and one web view's parameters into the ordered list of
 * scripts to inject. Each parameter is first written as JavaScript source, either a JSON string or
 * a `JSON.parse` expression, and `fill` then puts it in place of its placeholder. The transport
 * and metadata scripts go ahead of the core, and the scripts of the command groups follow it.
 */
#include "bridge/page_scripts.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <utility>

#include "bridge/embedded_scripts.h"
#include "bridge/scheme_transport.h"

namespace talmo {
namespace {

using Fills = std::vector<std::pair<std::string_view, std::string>>;

// A name ends at the next double underscore, so it may hold single underscores, as `invoke_key`
// does, but not two in a row.
constexpr std::string_view kPlaceholder = "__TEMPLATE_";

// Replaces each __TEMPLATE_<name>__ by its value in one pass, so a value is never
// searched for placeholders itself.
std::string fill(std::string_view script, const Fills& fills) {
  std::string out;
  out.reserve(script.size());
  size_t pos = 0;
  while (true) {
    size_t start = script.find(kPlaceholder, pos);
    if (start == std::string_view::npos) break;
    size_t name_start = start + kPlaceholder.size();
    // In "a=__TEMPLATE_x__;" the placeholder starts at 2, the name at 13 and its end is 14, so the
    // scan goes on at 16 with the semicolon. Without an end the name is just the rest of the
    // script, which serves the error text below.
    size_t end = script.find("__", name_start);
    std::string_view name = script.substr(name_start, end - name_start);
    auto it =
        std::find_if(fills.begin(), fills.end(), [&](const auto& f) { return f.first == name; });
    // Every placeholder of an embedded script has a value; a miss is a build fault.
    if (end == std::string_view::npos || it == fills.end())
      throw std::logic_error("page script placeholder without a value: " + std::string(name));
    out.append(script.substr(pos, start - pos));
    out.append(it->second);
    pos = end + 2;
  }
  out.append(script.substr(pos));
  return out;
}

std::string json_string_literal(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Encodes twice: the value becomes JSON text, and that text becomes a JavaScript string. The
// string a'b comes out as JSON.parse('"a\'b"').
std::string parse_of(const nlohmann::json& value) {
  return js_parse_literal(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// The function keeps the body's `var` and function declarations out of the page's global scope.
// The line break after the body stops a trailing line comment from swallowing the closing brace.
std::string immediately_called(std::string_view body) {
  return "(function () {\n" + std::string(body) + "\n})();\n";
}

// An empty view means that the group has no script, and `page_scripts` then skips it.
std::string_view group_script(std::string_view group) {
  if (group == "path") return embedded_scripts::path;
  if (group == "event") return embedded_scripts::event_plugin;
  if (group == "window") return embedded_scripts::window_drag;
  if (group == "webview") return embedded_scripts::webview_print;
  return {};
}

}  // namespace

// JavaScript strips one level of escapes before the JSON parser sees the text. A JSON escape such
// as \n must therefore have its backslash doubled, or the parser would meet a raw line break
// inside a string and fail.
std::string js_parse_literal(std::string_view json_text) {
  std::string out = "JSON.parse('";
  out.reserve(json_text.size() + json_text.size() / 8 + 16);
  for (char c : json_text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\'':
        out += "\\'";
        break;
      // Only whitespace between JSON tokens, but a syntax error inside a JS string.
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  out += "')";
  return out;
}

std::vector<std::string> page_scripts(const PageScriptParams& params) {
  std::vector<std::string> scripts;
  scripts.emplace_back(embedded_scripts::marker);
  // The page gets the same limit, 33554432 bytes, and the same refusal text as the native side, so
  // the two cannot drift apart.
  scripts.push_back(
      fill(embedded_scripts::transport, {{"invoke_key", parse_of(params.invoke_key)},
                                         {"max_request_bytes", std::to_string(kMaxRequestBytes)},
                                         {"too_large_text", parse_of(too_large_text())}}));
  scripts.push_back(fill(embedded_scripts::metadata,
                         {{"window_label", json_string_literal(params.window_label)},
                          {"webview_label", json_string_literal(params.webview_label)}}));

  // These parts are joined into one function and so share its scope. Their order counts: the
  // optional freeze runs before the rest of the core.
  std::string core;
  if (params.freeze_prototype) core += embedded_scripts::freeze_prototype;
  core += fill(embedded_scripts::pattern, {{"pattern", parse_of({{"pattern", "brownfield"}})}});
  core += embedded_scripts::pattern_transport;
  core += embedded_scripts::core;
  core += embedded_scripts::event;
  scripts.push_back(immediately_called(core));

  // Scripts follow the order of `groups`. The `path` script alone goes through `fill`; a
  // placeholder added to another group's script would reach the page unreplaced.
  for (const std::string& group : params.groups) {
    std::string_view script = group_script(group);
    if (script.empty()) continue;
    if (group == "path")
      scripts.push_back(immediately_called(
          fill(script, {{"path_sep", parse_of("/")}, {"path_delimiter", parse_of(":")}})));
    else
      scripts.push_back(immediately_called(script));
  }

  if (params.zoom_hotkeys_enabled) scripts.emplace_back(embedded_scripts::zoom_hotkeys);
  return scripts;
}

}  // namespace talmo
