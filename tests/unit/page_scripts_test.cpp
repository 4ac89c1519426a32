/*
 * Checks the scripts that page_scripts assembles for a page from a PageScriptParams: which ones
 * there are, their order, and how the values filled into them are escaped. The last test runs the
 * assembled scripts under node and takes the exit status as its result. The others look for
 * telling pieces of text, so a script can change elsewhere without breaking them.
 */
#include "bridge/page_scripts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

namespace talmo {
namespace {

PageScriptParams params() {
  PageScriptParams p;
  p.invoke_key = "0123456789abcdefghij";
  p.window_label = "main";
  p.webview_label = "main";
  return p;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(JsParseLiteral, EscapesWhatWouldEndOrBreakTheString) {
  // The result passes two readers, JavaScript and then JSON.parse, so each backslash is doubled.
  // The JSON text "a\\b" gets four: the JavaScript string brings them back to two, and JSON.parse
  // to one. Single quotes and line breaks are escaped because either would end the literal early.
  const std::pair<std::string, std::string> cases[] = {
      {R"("a\\b")", R"(JSON.parse('"a\\\\b"'))"},
      {R"("it's")", R"(JSON.parse('"it\'s"'))"},
      {R"("\'")", R"(JSON.parse('"\\\'"'))"},
      {"[1,\n2]", R"(JSON.parse('[1,\n2]'))"},
      {R"("</script>")", R"(JSON.parse('"</script>"'))"},
  };
  for (const auto& [json, literal] : cases) EXPECT_EQ(js_parse_literal(json), literal);
}

TEST(PageScripts, OrderFollowsTheRegisteredGroups) {
  PageScriptParams p = params();
  p.groups = {"app", "webview", "__SHELL_CHANNEL__", "path", "event", "menu", "window"};
  std::vector<std::string> scripts = page_scripts(p);
  // Four scripts come first whatever the groups. Of the seven groups here, webview, path, event
  // and window add one each, in the order given; the other three add none.
  ASSERT_EQ(scripts.size(), 8u);
  EXPECT_TRUE(contains(scripts[0], "'isShell'"));
  EXPECT_TRUE(contains(scripts[1], "JSON.parse('\"0123456789abcdefghij\"')"));
  EXPECT_TRUE(contains(scripts[2], "label: \"main\""));
  EXPECT_TRUE(contains(scripts[3], "JSON.parse('{\"pattern\":\"brownfield\"}')"));
  EXPECT_TRUE(contains(scripts[3], "'runCallback'"));
  EXPECT_TRUE(contains(scripts[3], "__internal_unstable_listeners_function_id__"));
  EXPECT_FALSE(contains(scripts[3], "Object.freeze(Object.prototype)"));
  EXPECT_TRUE(contains(scripts[4], "plugin:webview|print"));
  EXPECT_TRUE(contains(scripts[5], "sep: JSON.parse('\"/\"'), delimiter: JSON.parse('\":\"')"));
  EXPECT_TRUE(contains(scripts[6], "__SHELL_EVENT_PLUGIN_INTERNALS__"));
  EXPECT_TRUE(contains(scripts[7], "data-shell-drag-region"));
  for (size_t i = 3; i < scripts.size(); ++i) EXPECT_TRUE(scripts[i].starts_with("(function () {"));
  for (const std::string& s : scripts) EXPECT_FALSE(contains(s, "__TEMPLATE_"));

  p.freeze_prototype = true;
  p.zoom_hotkeys_enabled = true;
  p.groups.clear();
  scripts = page_scripts(p);
  // The four fixed scripts plus the one for zoom hotkeys. Freezing the prototype adds no script of
  // its own but goes to the front of the fourth.
  ASSERT_EQ(scripts.size(), 5u);
  EXPECT_TRUE(scripts[3].starts_with("(function () {\n// Keeps page code"));
  EXPECT_TRUE(contains(scripts[4], "plugin:webview|set_webview_zoom"));
}

TEST(PageScripts, FilledInDataCannotBreakOutOfItsString) {
  PageScriptParams p = params();
  p.invoke_key = "k'\\\"\n</script>";
  p.window_label = "w'\"\\";
  std::vector<std::string> scripts = page_scripts(p);
  // The key is written as JSON and then quoted for JavaScript, so its backslash and double quote
  // become three backslashes and a quote, then six and a quote. The label below is used as a JSON
  // string directly and is escaped only once.
  EXPECT_TRUE(contains(scripts[1], R"(JSON.parse('"k\'\\\\\\"\\n</script>"'))"));
  EXPECT_TRUE(contains(scripts[2], R"(label: "w'\"\\")"));
}

// Runs the assembled scripts in a fake window under node (a test dependency).
TEST(PageScripts, BehaveInAPage) {
  // A missing node fails the test instead of skipping it, so the check cannot silently drop out.
  ASSERT_EQ(std::system("node --version >/dev/null 2>&1"), 0)
      << "node is missing: scripts/install-deps.sh --test installs it";
  PageScriptParams p = params();
  p.invoke_key = "k'ey\\";
  p.groups = {"path", "event", "window", "webview"};
  const std::string file = testing::TempDir() + "page_scripts.json";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // node opens it.
  std::ofstream(file) << nlohmann::json(page_scripts(p)).dump();
  const std::string command =
      "node " TALMO_SOURCE_DIR "/tests/js/page_bridge_harness.js " + file + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  // Called only after the output has been read to its end; closing earlier could cut the script
  // off while it is still writing. Nonzero status covers failed checks and crashes alike.
  int status = pclose(pipe);
  std::remove(file.c_str());
  EXPECT_EQ(status, 0) << output;
}

}  // namespace
}  // namespace talmo
