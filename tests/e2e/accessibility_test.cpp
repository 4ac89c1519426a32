// What a screen reader finds of Talmo on the accessibility bus (AT-SPI): the
// application, its window and menus, and the service page's own tree.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/e2e/support/accessibility_bus.h"
#include "tests/e2e/support/display.h"
#include "tests/e2e/support/host_process.h"
#include "tests/e2e/support/https_server.h"
#include "tests/e2e/support/wait.h"

namespace talmo::e2e {
namespace {

constexpr const char* kPage = R"(<!DOCTYPE html>
<html lang="en"><head><meta charset="UTF-8"><title>Service home</title></head>
<body><h1>Welcome to the service</h1><p><a href="#more">Read more</a></p>
<p><label>Your name <input id="name"></label></p></body></html>)";

// The `main` window on a service page, its accessibility on `bus`.
HostOptions service_page_on(const AccessibilityBus& bus) {
  HttpsServer::instance().set_page("/a11y", {kPage});
  HostOptions options;
  // The test host's default keeps GTK off the bus; a desktop session's
  // applications find theirs through this variable or the session bus.
  options.env["GTK_A11Y"] = "atspi";
  options.env["AT_SPI_BUS_ADDRESS"] = bus.address();
  return showing(std::string(kServiceOrigin) + "/a11y", options);
}

void start(HostProcess& host) {
  ASSERT_TRUE(host.wait_event("ready"));
  host.eval_until(
      "return document.readyState === 'complete' && document.title === 'Service home' ? true : "
      "null;");
}

auto with(const AccessibilityBus& bus, Role role, std::string name = "") {
  return [&bus, role, name](const Accessible& a) {
    return bus.role(a) == role && (name.empty() || bus.name(a) == name);
  };
}

// The host's application on the desktop, once it registered, and its window.
struct Application {
  Accessible app, frame;
};
std::optional<Application> application_of(const AccessibilityBus& bus, const HostProcess& host) {
  std::optional<Accessible> app;
  wait_until([&] {
    for (const auto& candidate : bus.children(AccessibilityBus::desktop()))
      if (bus.pid(candidate) == uint32_t(host.pid())) app = candidate;
    return app.has_value();
  });
  if (!app) return std::nullopt;
  auto frame = bus.find(*app, with(bus, Role::Frame, "Talmo"), 1);
  if (!frame) return std::nullopt;
  return Application{*app, *frame};
}

// The page's tree as the engine's web process serves it: the root it keeps
// for its view, and the document below (the web process's bus name carries
// the application id).
struct PageTree {
  Accessible root, document;
};
std::optional<PageTree> page_tree(const AccessibilityBus& bus, const HostProcess& host) {
  std::optional<PageTree> found;
  wait_until([&] {
    for (const auto& name : bus.names_containing(host.app_id() + ".Sandboxed.WebProcess-"))
      for (const auto& path : bus.child_paths(name, "/org/a11y/webkit/accessible")) {
        const Accessible root{name, path};
        if (auto document = bus.find(root, with(bus, Role::DocumentWeb, "Service home")))
          return found = PageTree{root, *document}, true;
      }
    return false;
  });
  return found;
}

// Key presses go through XTEST to the window holding the X input focus.
void press(HostProcess& host, const std::string& keys) {
  uint64_t xid = host.call({{"op", "xid"}});
  std::string command = "xdotool windowfocus --sync " + std::to_string(xid) + " key " + keys;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

TEST(Accessibility, AScreenReaderSeesTheWindowItsMenusAndThePagesTree) {
  AccessibilityBus bus;
  ASSERT_EQ(bus.error(), "");
  HostProcess host(service_page_on(bus));
  start(host);

  auto talmo = application_of(bus, host);
  ASSERT_TRUE(talmo) << "no application with a window titled Talmo on the accessibility bus";
  EXPECT_EQ(bus.role(talmo->app), Role::Application);
  auto menubar = bus.find(talmo->frame, with(bus, Role::MenuBar));
  ASSERT_TRUE(menubar);
  std::vector<std::string> menus;
  for (const auto& item : bus.children(*menubar)) menus.push_back(bus.name(item));
  EXPECT_EQ(menus, (std::vector<std::string>{"Talmo", "File", "Edit", "View", "Window", "Help"}));
  EXPECT_TRUE(bus.find(talmo->frame, with(bus, Role::Filler, "WebKitWebView"))) << "no web view";

  auto page = page_tree(bus, host);
  ASSERT_TRUE(page) << "the page's tree is not on the accessibility bus";
  const Accessible& document = page->document;
  EXPECT_TRUE(bus.find(document, with(bus, Role::Heading, "Welcome to the service")));
  EXPECT_TRUE(bus.find(document, with(bus, Role::Link, "Read more")));
  EXPECT_TRUE(bus.find(document, with(bus, Role::Entry, "Your name")));

  host.call({{"op", "quit"}});
  EXPECT_EQ(host.wait_exit().code, 0);
}

TEST(Accessibility, TabMovesTheFocusIntoThePage) {
  TALMO_SKIP_UNLESS_X11("key presses go through xdotool (XTEST)");
  AccessibilityBus bus;
  ASSERT_EQ(bus.error(), "");
  HostProcess host(service_page_on(bus));
  start(host);
  auto page = page_tree(bus, host);
  ASSERT_TRUE(page) << "the page's tree is not on the accessibility bus";
  auto link = bus.find(page->document, with(bus, Role::Link, "Read more"));
  ASSERT_TRUE(link);
  EXPECT_FALSE(bus.has_state(*link, kStateFocused));

  press(host, "Tab");
  EXPECT_TRUE(wait_until([&] { return bus.has_state(*link, kStateFocused); }))
      << "the first Tab did not reach the page's link";
  press(host, "Tab");
  auto field = bus.find(page->document, with(bus, Role::Entry, "Your name"));
  ASSERT_TRUE(field);
  EXPECT_TRUE(wait_until([&] { return bus.has_state(*field, kStateFocused); }))
      << "the second Tab did not reach the page's field";

  host.call({{"op", "quit"}});
  EXPECT_EQ(host.wait_exit().code, 0);
}

// GTK places another process's accessible objects under one of its own only
// from 4.14 on (its AT-SPI socket); the engine hands it the page's root there.
TEST(Accessibility, ThePagesTreeHangsUnderTheWindow) {
  AccessibilityBus bus;
  ASSERT_EQ(bus.error(), "");
  HostProcess host(service_page_on(bus));
  start(host);
  json gtk = host.call({{"op", "gtk-version"}});
  auto talmo = application_of(bus, host);
  ASSERT_TRUE(talmo);
  auto page = page_tree(bus, host);
  ASSERT_TRUE(page) << "the page's tree is not on the accessibility bus";
  const bool parented = bus.parent(page->root).has_value();
  const bool under_frame =
      bus.find(talmo->frame, with(bus, Role::DocumentWeb, "Service home")).has_value();
  host.call({{"op", "quit"}});
  EXPECT_EQ(host.wait_exit().code, 0);
  if (gtk[0] == 4 && gtk[1] < 14 && !under_frame)
    GTEST_SKIP() << "GTK " << gtk.dump()
                 << " cannot hold another process's accessible objects (4.14 can): the page's "
                    "tree is on the bus, but not under the window (its root "
                 << (parented ? "names a parent" : "has no parent") << ")";
  EXPECT_TRUE(under_frame) << "the page's document is not under the window";
}

}  // namespace
}  // namespace talmo::e2e
