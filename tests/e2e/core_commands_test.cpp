// The core command groups, called from a local page in the main window and
// checked against the real window.
#include <gtest/gtest.h>

#include "tests/e2e/support/display.h"
#include "tests/e2e/support/host_process.h"

namespace talmo::e2e {
namespace {

// Each test gets its own host process on a local page and sends commands through the page's script
// bridge, comparing the JSON that comes back. One helper returns the whole answer, so that
// refusals can be compared word for word; the other expects success and unwraps the value. Where
// the window or its menu bar matters, host.call asks the host process directly, which gives a
// second view to hold the page's answer against. The fixture waits for the page before a test body
// runs, since every command is evaluated inside that page.
HostOptions local_page() {
  return showing("local.html");
}

// Calls a command from the page; answers {"ok": value} or {"error": reason}.
json invoke(HostProcess& host, const std::string& command, const json& args = json::object()) {
  // The command name is pasted between single quotes, so it must contain no quote or backslash.
  // The arguments are dumped as JSON, which is also a valid JavaScript expression. The catch turns
  // a rejected promise into ordinary data, so a refusal reaches the test as a value instead of a
  // failed evaluation.
  return host.eval("try { return {ok: await window.__SHELL_INTERNALS__.invoke('" + command + "', " +
                   args.dump() + ")}; } catch (e) { return {error: e}; }");
}

// A refusal is recorded as a failure with the full answer, but the test carries on with a null
// value. A caller that converts the result at once, as with get<double>(), then throws on that
// null.
json ok(HostProcess& host, const std::string& command, const json& args = json::object()) {
  json answer = invoke(host, command, args);
  EXPECT_TRUE(answer.contains("ok")) << command << ": " << answer.dump();
  return answer.value("ok", json());
}

class CoreCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host.wait_event("ready"));
    // The ready event comes from the host and says nothing about the document, so this polls until
    // the page's own element exists. The script answers null for "not yet".
    host.eval_until("return document.getElementById('text') ? true : null;");
  }
  // gtest builds a new fixture object for each test, so window size, menus and image resources
  // never carry over from one test to the next.
  HostProcess host{local_page()};
};

TEST_F(CoreCommands, AppAndPathAnswerFromThePage) {
  EXPECT_EQ(ok(host, "plugin:app|name"), "Talmo");
  EXPECT_EQ(ok(host, "plugin:app|bundle_type"), "deb");
  EXPECT_TRUE(ok(host, "plugin:app|version").is_string());
  // The parts join to /a/b/../c, and the `..` then cancels b, so join normalises as well as
  // concatenates.
  EXPECT_EQ(ok(host, "plugin:path|join", {{"paths", {"/a", "b", "../c"}}}), "/a/c");
  EXPECT_EQ(ok(host, "plugin:path|basename", {{"path", "/x/y.txt"}, {"ext", ".txt"}}), "y");
  json data = ok(host, "plugin:path|resolve_directory", {{"directory", 16}});
  // The expected path is built from the identifier the application reports, so the check holds
  // whatever that identifier is.
  EXPECT_EQ(data,
            host.data_home() + "/data/" + ok(host, "plugin:app|identifier").get<std::string>());
  // The extra path is normalised before it is appended: x/../y becomes y. Comparing with the bare
  // directory keeps the check independent of where that directory lies.
  EXPECT_EQ(
      ok(host, "plugin:path|resolve_directory", {{"directory", 18}, {"path", "x/../y"}}),
      ok(host, "plugin:path|resolve_directory", {{"directory", 18}}).get<std::string>() + "/y");
  EXPECT_EQ(invoke(host, "plugin:path|resolve_directory", {{"directory", 99}}),
            json({{"error", "unknown directory 99"}}));
}

TEST_F(CoreCommands, WindowQueriesMatchTheRealWindow) {
  EXPECT_EQ(ok(host, "plugin:window|title"), "Talmo");
  EXPECT_EQ(ok(host, "plugin:window|get_all_windows"), json({"main"}));
  double scale = ok(host, "plugin:window|scale_factor").get<double>();
  json size = host.call({{"op", "size"}});
  EXPECT_EQ(scale, size["scale"].get<double>());
  // The host's size reply also carries the scale, so the expected object is rebuilt from its width
  // and height alone.
  EXPECT_EQ(ok(host, "plugin:window|inner_size"),
            json({{"width", size["width"]}, {"height", size["height"]}}));

  // The request is in logical units while inner_size answers in physical pixels: at scale 2, 900 x
  // 600 must come back as 1800 x 1200.
  host.call({{"op", "resize"}, {"width", 900}, {"height", 600}});
  // The new size may arrive after the resize call has returned, so the page polls on the width.
  // std::to_string writes a scale of 1 as 1.000000, which JavaScript reads as the same number.
  json resized = host.eval_until(
      "const s = await window.__SHELL_INTERNALS__.invoke('plugin:window|inner_size');"
      "return s.width === 900 * " +
      std::to_string(scale) + " ? s : null;");
  ASSERT_FALSE(resized.is_null()) << "inner_size never followed the resize";
  EXPECT_EQ(resized["height"], 600 * scale);
  json outer = ok(host, "plugin:window|outer_size");
  // Equality is allowed because a window without decorations has the same outer and inner height.
  EXPECT_GE(outer["height"].get<int>(), resized["height"].get<int>());

  json monitors = ok(host, "plugin:window|available_monitors");
  // This is fatal because the checks below index the first monitor.
  ASSERT_FALSE(monitors.empty());
  EXPECT_EQ(monitors[0]["size"], json({{"width", 1920}, {"height", 1080}}));
  EXPECT_TRUE(monitors[0].contains("workArea"));
  EXPECT_EQ(ok(host, "plugin:window|primary_monitor"), monitors[0]);
  EXPECT_EQ(ok(host, "plugin:window|monitor_from_point", {{"x", 10}, {"y", 10}}), monitors[0]);
  // A point left of the monitor is a successful answer of null, not an error.
  EXPECT_EQ(ok(host, "plugin:window|monitor_from_point", {{"x", -5}, {"y", 10}}), nullptr);
  // Wayland tells no client where the pointer is outside its own surfaces.
  if (display_server() == DisplayServer::X11)
    EXPECT_TRUE(ok(host, "plugin:window|cursor_position").contains("x"));
  else
    EXPECT_EQ(invoke(host, "plugin:window|cursor_position"),
              json({{"error", "the cursor position cannot be read on this display"}}));
  EXPECT_EQ(ok(host, "plugin:window|is_visible"), true);
  EXPECT_EQ(ok(host, "plugin:window|is_resizable"), true);
  EXPECT_EQ(ok(host, "plugin:window|is_fullscreen"), false);
  // The theme depends on the desktop the suite runs on, so either value passes.
  json theme = ok(host, "plugin:window|theme");
  EXPECT_TRUE(theme == "light" || theme == "dark");

  // Xvfb runs no window manager, so the maximised state itself never changes here.
  EXPECT_EQ(ok(host, "plugin:window|internal_toggle_maximize"), nullptr);

  // The `label` argument picks the window, and an unknown label is refused instead of falling back
  // to the calling window.
  EXPECT_EQ(invoke(host, "plugin:window|title", {{"label", "other"}}),
            json({{"error", "window `other` not found"}}));
  EXPECT_EQ(ok(host, "plugin:webview|get_all_webviews"),
            json::parse(R"([{"label":"main","windowLabel":"main"}])"));
  EXPECT_EQ(
      invoke(host, "plugin:webview|internal_toggle_devtools"),
      json({{"error", "developer tools are not available in this build of the application"}}));
}

TEST_F(CoreCommands, ImagesFromPngBytesAndPixels) {
  // A 3x2 red PNG, drawn and encoded by the page itself.
  json made = host.eval(R"(
    const canvas = document.createElement('canvas');
    canvas.width = 3; canvas.height = 2;
    const g = canvas.getContext('2d');
    g.fillStyle = '#ff0000'; g.fillRect(0, 0, 3, 2);
    const blob = await new Promise((done) => canvas.toBlob(done, 'image/png'));
    const bytes = Array.from(new Uint8Array(await blob.arrayBuffer()));
    const I = window.__SHELL_INTERNALS__;
    const rid = await I.invoke('plugin:image|from_bytes', {bytes});
    const size = await I.invoke('plugin:image|size', {rid});
    const rgba = new Uint8Array(await I.invoke('plugin:image|rgba', {rid}));
    await I.invoke('plugin:resources|close', {rid});
    let after;
    try { await I.invoke('plugin:image|size', {rid}); } catch (e) { after = e; }
    return {size, length: rgba.length, first: Array.from(rgba.slice(0, 4)), after, rid};
  )");
  EXPECT_EQ(made["size"], json({{"width", 3}, {"height", 2}}));
  // 3 x 2 pixels at 4 bytes each make 24 bytes.
  EXPECT_EQ(made["length"], 24);
  EXPECT_EQ(made["first"], json({255, 0, 0, 255}));
  // Closing the resource ends its id, so the later size call is rejected. The number is dumped
  // without quotes: id 5 would give "resource 5 not found".
  EXPECT_EQ(made["after"], "resource " + made["rid"].dump() + " not found");

  json rid = ok(host, "plugin:image|new",
                {{"rgba", json::array({1, 2, 3, 4})}, {"width", 1}, {"height", 1}});
  EXPECT_EQ(ok(host, "plugin:image|size", {{"rid", rid}}), json({{"width", 1}, {"height", 1}}));
  // A 1x1 image needs exactly 1 * 1 * 4 = 4 bytes; one byte fewer is refused before any resource
  // id is handed out.
  EXPECT_EQ(invoke(host, "plugin:image|new", {{"rgba", {1, 2, 3}}, {"width", 1}, {"height", 1}}),
            json({{"error", "expected 4 bytes of RGBA for a 1x1 image, got 3"}}));
  EXPECT_EQ(invoke(host, "plugin:image|from_bytes", {{"bytes", {71, 73, 70, 56, 57, 97}}}),
            json({{"error", "unsupported image format: only PNG and ICO images can be read"}}));
  // The complete 8-byte PNG signature gets these bytes past the format check, so they fail as
  // broken data and not as an unsupported format. Only the start of the message is compared, which
  // leaves the detail open.
  json broken = invoke(host, "plugin:image|from_bytes",
                       {{"bytes", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0}}});
  EXPECT_TRUE(broken.value("error", "").starts_with("invalid image data")) << broken;
  // An ICO signature without the rest of its 6-byte header is no ICO file.
  EXPECT_EQ(invoke(host, "plugin:image|from_bytes", {{"bytes", {0, 0, 1, 0, 1}}}),
            json({{"error", "unsupported image format: only PNG and ICO images can be read"}}));
  // One byte over the limit. The complaint is about the length, so the file's existence plays no
  // part.
  EXPECT_EQ(invoke(host, "plugin:image|from_path", {{"path", std::string(4097, 'a')}}),
            json({{"error", "path is longer than 4096 bytes"}}));
}

TEST_F(CoreCommands, ArgumentErrorsUseTheInvalidArgsTexts) {
  // The cases are a missing key, a wrong type, a byte just out of range (256), a second key
  // missing while the first is present, and an unknown kind nested inside the options. The third
  // also has too few bytes for 1x1, so it shows that the byte range is reported before the length.
  const std::pair<std::string, json> cases[] = {
      {"plugin:path|normalize", json::object()},
      {"plugin:image|size", {{"rid", "one"}}},
      {"plugin:image|new", {{"rgba", {1, 256}}, {"width", 1}, {"height", 1}}},
      {"plugin:window|monitor_from_point", {{"x", 1}}},
      {"plugin:menu|new", {{"kind", "Menu"}, {"options", {{"items", {{{"kind", "Bogus"}}}}}}}},
  };
  // Texts pair with cases by position and the loop counts only the cases, so both lists must keep
  // the same order and length.
  const std::string expected[] = {
      "invalid args `path` for command `normalize`: command normalize missing required key path",
      "invalid args `rid` for command `size`: type must be number, but is string",
      "invalid args `rgba` for command `new`: expected an array of bytes (integers from 0 to 255)",
      "invalid args `y` for command `monitor_from_point`: command monitor_from_point missing "
      "required key y",
      "invalid args `options` for command `new`: unknown menu item kind `Bogus`, expected "
      "MenuItem, Check, Submenu or Predefined",
  };
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(invoke(host, cases[i].first, cases[i].second), json({{"error", expected[i]}}))
        << cases[i].first;
}

TEST_F(CoreCommands, APageMenuShowsInTheWindowAndReportsActivations) {
  // The listener is registered before the menu exists, so no activation can be missed. The text is
  // changed after the menu is attached, which tests that a menu already in the window follows
  // later edits.
  json built = host.eval(R"(
    const I = window.__SHELL_INTERNALS__;
    window.menuEvents = [];
    await I.invoke('plugin:event|listen', {event: 'shell://menu-event', target: {kind: 'Any'},
      handler: I.transformCallback((e) => window.menuEvents.push(e.payload))});
    const menu = await I.invoke('plugin:menu|new', {kind: 'Menu', options: {items: [
      {kind: 'Submenu', text: '&Tools', items: [
        {kind: 'MenuItem', text: 'Run', accelerator: 'CmdOrCtrl+R'},
        {kind: 'Check', text: 'Verbose', checked: false},
        {kind: 'Predefined', item: 'Separator'}]}]}});
    const tools = (await I.invoke('plugin:menu|items', {rid: menu.rid}))[0];
    const [run, verbose] = await I.invoke('plugin:menu|items', {rid: tools.rid});
    await I.invoke('plugin:menu|set_as_window_menu', {rid: menu.rid});
    await I.invoke('plugin:menu|set_text', {rid: run.rid, text: 'Run all'});
    return {run, verbose};
  )");
  json bar = host.call({{"op", "menubar-tree"}});
  // The mnemonic mark of "&Tools" is gone, the separator is not listed, and "Run all" shows that
  // the late rename reached the bar.
  EXPECT_EQ(bar, json::parse(R"([{"label":"Tools","items":["Run all","Verbose"]}])"));

  std::string run_id = built["run"]["id"], verbose_id = built["verbose"]["id"];
  host.call({{"op", "menu"}, {"action", "custom"}, {"item", run_id}});
  host.call({{"op", "menu"}, {"action", "custom"}, {"item", verbose_id}});
  // The page stores just each event's payload, which is the activated item's id. Waiting for two
  // entries lets the comparison check the order as well.
  json seen = host.eval_until("return window.menuEvents.length >= 2 ? window.menuEvents : null;");
  EXPECT_EQ(seen, json({run_id, verbose_id}));
  // A check item flips on activation.
  EXPECT_EQ(ok(host, "plugin:menu|is_checked", {{"rid", built["verbose"]["rid"]}}), true);
  EXPECT_EQ(invoke(host, "plugin:menu|is_checked", {{"rid", built["run"]["rid"]}}),
            json({{"error", "menu item " + run_id + " is not a check item"}}));

  // The default menu as the application menu: the standard bar, Talmo menu first.
  json standard = ok(host, "plugin:menu|create_default");
  json previous = ok(host, "plugin:menu|set_as_app_menu", {{"rid", standard["rid"]}});
  // The reply describes a menu and is not null, although this test has set no application menu
  // before.
  EXPECT_EQ(previous["kind"], "Menu");
  EXPECT_EQ(ok(host, "plugin:menu|set_as_help_menu_for_nsapp", {{"rid", standard["rid"]}}),
            nullptr);
  EXPECT_EQ(invoke(host, "plugin:menu|popup", {{"rid", built["run"]["rid"]}}),
            json({{"error", "only a menu or a submenu can pop up"}}));
  // The command answers although nobody picks an item, so it does not wait for a choice.
  EXPECT_EQ(
      ok(host, "plugin:menu|popup", {{"rid", standard["rid"]}, {"at", {{"x", 20}, {"y", 20}}}}),
      nullptr);
  // The window is named by `label`, as for the window commands.
  EXPECT_EQ(invoke(host, "plugin:menu|popup", {{"rid", standard["rid"]}, {"label", "nowhere"}}),
            json({{"error", "window `nowhere` not found"}}));
}

}  // namespace
}  // namespace talmo::e2e
