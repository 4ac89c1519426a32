// The application menu in a real window: the rendered bar, and its commands
// driven by real key presses through the X server.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "tests/e2e/support/display.h"
#include "tests/e2e/support/host_process.h"
#include "tests/e2e/support/processes.h"

namespace talmo::e2e {
namespace {

HostOptions on_local_page() {
  return showing("local.html");
}

void start(HostProcess& host) {
  ASSERT_TRUE(host.wait_event("ready"));
  host.eval_until(
      "return document.readyState === 'complete' && window.__SHELL_INTERNALS__ ? true : null;");
}

constexpr const char* kKeysNeedX11 = "key presses go through xdotool (XTEST)";

// Keys go through XTEST to the window holding the X input focus, as a user's
// would. Without a window manager nobody hands out focus, so it is set first.
void press(HostProcess& host, const std::string& keys) {
  uint64_t xid = host.call({{"op", "xid"}});
  std::string command =
      "xdotool windowfocus --sync " + std::to_string(xid) + " key --delay 30 " + keys;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

void listen_for_close_requests(HostProcess& host) {
  host.eval(R"(
    window.closeRequests = 0;
    const shell = window.__SHELL_INTERNALS__;
    await shell.invoke('plugin:event|listen', {
      event: 'shell://close-requested',
      target: {kind: 'Window', label: 'main'},
      handler: shell.transformCallback(() => { window.closeRequests++; }),
    });
    return true;)");
}

bool saw_window_event(const HostProcess& host, const std::string& kind) {
  for (const auto& e : host.events())
    if (e.value("event", "") == "window" && e.value("kind", "") == kind) return true;
  return false;
}

TEST(Menu, BarShowsTheStandardMenuAndNothingGreysOut) {
  HostProcess host(on_local_page());
  start(host);
  // Nothing is selected in the page, yet Copy stays live; empty submenus stay.
  const json expected = json::parse(R"([
    {"label": "Talmo", "items": ["About Talmo", "----", "Services >", "----",
      "Hide Talmo <Primary>h", "Hide Others <Alt><Primary>h", "----", "Quit Talmo <Primary>q"]},
    {"label": "File", "items": ["Close Window <Primary>w"]},
    {"label": "Edit", "items": ["Undo <Primary>z", "Redo <Shift><Primary>z", "----",
      "Cut <Primary>x", "Copy <Primary>c", "Paste <Primary>v", "Select All <Primary>a"]},
    {"label": "View", "items": ["Toggle Full Screen F11"]},
    {"label": "Window", "items": ["Minimize <Primary>m", "Zoom", "----",
      "Close Window <Primary>w"]},
    {"label": "Help", "items": []}
  ])");
  EXPECT_EQ(host.call({{"op", "menubar"}}), expected);
  host.call({{"op", "quit"}});
  EXPECT_EQ(host.wait_exit().code, 0);
}

TEST(Menu, CtrlQQuitsWithoutAskingThePage) {
  TALMO_SKIP_UNLESS_X11(kKeysNeedX11);
  HostProcess host(on_local_page());
  start(host);
  // A listening page would keep the window open if a close request reached it.
  listen_for_close_requests(host);
  press(host, "ctrl+q");
  ExitStatus status = host.wait_exit();
  EXPECT_TRUE(status.exited);
  EXPECT_EQ(status.code, 0);
  EXPECT_TRUE(host.wait_event("exit", 0ms));
  EXPECT_FALSE(saw_window_event(host, "close-requested"));
}

TEST(Menu, CtrlWRequestsCloseWhichAListeningPageCanKeepOpen) {
  TALMO_SKIP_UNLESS_X11(kKeysNeedX11);
  {
    SCOPED_TRACE("no listener: the window closes and the process exits");
    HostProcess host(on_local_page());
    start(host);
    press(host, "ctrl+w");
    ExitStatus status = host.wait_exit();
    EXPECT_EQ(status.code, 0);
    EXPECT_TRUE(saw_window_event(host, "close-requested"));
    EXPECT_TRUE(saw_window_event(host, "destroyed"));
  }
  {
    SCOPED_TRACE("a listening page: the window stays");
    HostProcess host(on_local_page());
    start(host);
    listen_for_close_requests(host);
    press(host, "ctrl+w");
    EXPECT_EQ(host.eval_until("return window.closeRequests || null;"), 1);
    EXPECT_TRUE(saw_window_event(host, "close-requested"));
    EXPECT_EQ(host.call({{"op", "windows"}}), json({"main"}));
    host.call({{"op", "quit"}});
    EXPECT_EQ(host.wait_exit().code, 0);
    EXPECT_FALSE(saw_window_event(host, "destroyed"));
  }
}

TEST(Menu, SelectAllAndCopyReachThePage) {
  TALMO_SKIP_UNLESS_X11(
      "key presses go through xdotool (XTEST) and the clipboard is read with xclip");
  HostProcess host(on_local_page());
  start(host);
  // xclip stays behind to serve what it set; its output must not hold our pipe open.
  output_of("printf stale | xclip -selection clipboard >/dev/null 2>&1");
  press(host, "ctrl+a ctrl+c");
  // The keys reach the page after xdotool returns; wait for their effect.
  EXPECT_EQ(host.eval_until("return String(getSelection()) || null;"), "Talmo local page");
  // Read by another X client, as a paste into another application would.
  std::string copied;
  for (int i = 0; i < 50 && copied.find("Talmo") == std::string::npos; ++i) {
    copied = output_of("xclip -o -selection clipboard 2>/dev/null");
    if (copied.find("Talmo") == std::string::npos) std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(copied, "Talmo local page");
  host.call({{"op", "quit"}});
  EXPECT_EQ(host.wait_exit().code, 0);
}

TEST(Menu, EditingKeysReachThePageFirst) {
  TALMO_SKIP_UNLESS_X11(kKeysNeedX11);
  HostProcess host(on_local_page());
  start(host);
  host.eval(R"(
    const area = document.createElement('textarea');
    document.body.append(area);
    area.focus();
    window.keys = [];
    addEventListener('keydown', (e) => {
      if (!e.ctrlKey || e.key.length !== 1) return;
      keys.push(e.key);
      if (e.key === 'a') e.preventDefault();  // this page selects on its own terms
    });
    return true;)");
  const std::string value = "return document.querySelector('textarea').value";
  // The keys reach the page one by one after xdotool returns: wait for all three.
  const std::string typed =
      "const v = document.querySelector('textarea').value;"
      "return v.length >= 3 ? v : null;";
  press(host, "t a l");
  EXPECT_EQ(host.eval_until(typed), "tal");
  // Undo and Redo are not the engine's own keys: the page passes them on to the menu.
  press(host, "ctrl+z");
  EXPECT_EQ(host.eval_until(value + " === '' || null"), true);
  press(host, "ctrl+shift+z");
  EXPECT_EQ(host.eval_until(typed), "tal");
  // A key the page cancels goes no further.
  press(host, "ctrl+a");
  EXPECT_EQ(host.eval_until("return keys.includes('a') ? keys : null;"), json({"z", "Z", "a"}));
  EXPECT_EQ(host.eval("const t = document.querySelector('textarea');"
                      "return t.selectionEnd - t.selectionStart;"),
            0);
  host.call({{"op", "quit"}});
  EXPECT_EQ(host.wait_exit().code, 0);
}

// The About panel once one is shown: {"name", "version"}.
json about_panel(HostProcess& host) {
  for (int i = 0; i < 600; ++i) {
    for (const auto& w : host.call({{"op", "toplevels"}}))
      if (w.contains("about") && w["visible"] == true) return w["about"];
    std::this_thread::sleep_for(100ms);
  }
  return nullptr;
}

TEST(Menu, AboutShowsTheNameAndPackageVersion) {
  HostProcess host(on_local_page());
  start(host);
  json version = host.eval("return await window.__SHELL_INTERNALS__.invoke('plugin:app|version');");
  host.call({{"op", "choose"}, {"path", {"Talmo", "About Talmo"}}});
  EXPECT_EQ(about_panel(host), json({{"name", "Talmo"}, {"version", version}}));
  host.call({{"op", "quit"}});
  EXPECT_EQ(host.wait_exit().code, 0);
}

TEST(Menu, APageMenuRendersAsItsModelSays) {
  HostProcess host(on_local_page());
  start(host);
  host.eval(R"(
    const I = window.__SHELL_INTERNALS__;
    const menu = await I.invoke('plugin:menu|new', {kind: 'Menu', options: {items: [
      {kind: 'Submenu', text: 'Fi_le', items: [
        {kind: 'Check', text: 'Word _Wrap', checked: true},
        {kind: 'Check', text: 'Spelling', checked: false},
        {kind: 'Submenu', text: 'Ex_port', enabled: false, items: [{kind: 'MenuItem', text: 'PDF'}]},
        {kind: 'Predefined', item: 'About', about: {name: 'Notes', version: '9.9'}}]},
      {kind: 'Submenu', text: 'Later', enabled: false, items: [{kind: 'MenuItem', text: 'Soon'}]}]}});
    await I.invoke('plugin:menu|set_as_app_menu', {rid: menu.rid});
    return true;)");
  // Underscores are shown, check items show their state, disabled submenus cannot open.
  EXPECT_EQ(host.call({{"op", "menubar"}}), json::parse(R"json([
    {"label": "Fi_le", "items": ["Word _Wrap [x]", "Spelling [ ]", "Ex_port > (greyed)",
                                 "About Talmo"]
},
    {"label": "Later (greyed)", "items": ["Soon (greyed)"]}])json"));

  // Choosing a check item flips it, and the bar shows the new state.
  host.call({{"op", "choose"}, {"path", {"Fi_le", "Word _Wrap"}}});
  ASSERT_TRUE(host.wait_event("menu"));
  EXPECT_EQ(host.call({{"op", "menubar"}})[0]["items"][0], "Word _Wrap [ ]");

  // About shows what the chosen item carries, not the application's own.
  host.call({{"op", "choose"}, {"path", {"Fi_le", "About Talmo"}}});
  EXPECT_EQ(about_panel(host), json({{"name", "Notes"}, {"version", "9.9"}}));
  host.call({{"op", "quit"}});
  EXPECT_EQ(host.wait_exit().code, 0);
}

TEST(Menu, CustomItemsReachPluginsAsMenuEvents) {
  HostProcess host(on_local_page());
  start(host);
  std::string id = host.call(
      {{"op", "add-custom-item"}, {"label", "&Reload Feed"}, {"accel", "CmdOrCtrl+Shift+K"}});
  // The bar already on screen follows the replaced menu.
  json bar = host.call({{"op", "menubar"}});
  ASSERT_EQ(bar.size(), 7u);
  EXPECT_EQ(bar[6], json({{"label", "Tools"}, {"items", {"Reload Feed <Shift><Primary>k"}}}));

  TALMO_SKIP_UNLESS_X11(kKeysNeedX11);
  press(host, "ctrl+shift+k");
  auto event = host.wait_event("menu");
  ASSERT_TRUE(event);
  EXPECT_EQ((*event)["id"], id);
  host.call({{"op", "quit"}});
  EXPECT_EQ(host.wait_exit().code, 0);
}

}  // namespace
}  // namespace talmo::e2e
