// Deep links through the desktop: a second launch hands its URL to the running
// instance, which announces it to listening pages and remembers the last list.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/e2e/support/host_process.h"
#include "tests/e2e/support/https_server.h"

namespace talmo::e2e {
namespace {

// Puts `main` back on the local page (the setup hook sent it to the service)
// and subscribes that page to the deep-link event.
void listen_on_local_page(HostProcess& host) {
  host.call({{"op", "navigate"}, {"url", "app://localhost/local.html"}});
  host.eval_until("return document.title === 'local test page' ? true : null;");
  host.eval(R"(
    const internals = window.__SHELL_INTERNALS__;
    window.__links = [];
    const handler = internals.transformCallback((e) => window.__links.push(e.payload));
    await internals.invoke('plugin:event|listen',
                           { event: 'deep-link://new-url', target: { kind: 'Any' }, handler });
    return true;
  )");
}

json announced(HostProcess& host, size_t count) {
  return host.eval_until("return window.__links.length >= " + std::to_string(count) +
                         " ? window.__links : null;");
}

TEST(DeepLink, ASecondLaunchHandsItsUrlToTheRunningInstance) {
  HttpsServer::instance();
  HostProcess host;
  ASSERT_TRUE(host.wait_event("ready"));
  listen_on_local_page(host);
  EXPECT_EQ(host.call({{"op", "deep-link-current"}}), nullptr);

  ExitStatus second = launch_again(host, {"talmo://open/x"});
  EXPECT_TRUE(second.exited);
  EXPECT_EQ(second.code, 0);
  EXPECT_EQ(announced(host, 1), json::array({json::array({"talmo://open/x"})}));
  EXPECT_EQ(host.call({{"op", "deep-link-current"}}), json({"talmo://open/x"}));
  EXPECT_EQ(host.call({{"op", "windows"}}), json({"main"}));  // the second launch opened none

  // Each delivery replaces the list; one where nothing parses leaves it empty, not null.
  host.call({{"op", "open"}, {"urls", {"talmo://a", "talmo://b"}}});
  host.call({{"op", "open"}, {"urls", {"talmo://c"}}});
  EXPECT_EQ(host.call({{"op", "deep-link-current"}}), json({"talmo://c"}));
  host.call({{"op", "open"}, {"urls", {"no scheme", "talmo://[bad"}}});
  EXPECT_EQ(host.call({{"op", "deep-link-current"}}), json::array());
  EXPECT_EQ(announced(host, 4),
            json::array({json::array({"talmo://open/x"}), json::array({"talmo://a", "talmo://b"}),
                         json::array({"talmo://c"}), json::array()}));
  host.call({{"op", "quit"}});
  EXPECT_EQ(host.wait_exit().code, 0);
}

TEST(DeepLink, AUrlGivenToTheFirstLaunchIsNeitherAnnouncedNorRemembered) {
  HostOptions options;
  options.args = {"talmo://open/first"};
  HostProcess host(options);
  ASSERT_TRUE(host.wait_event("ready"));
  // It reached the loop before ready, when only the core and builder plugins existed.
  auto events = host.events();
  auto opened = std::find_if(events.begin(), events.end(),
                             [](const json& e) { return e.value("event", "") == "urls-opened"; });
  auto ready = std::find_if(events.begin(), events.end(),
                            [](const json& e) { return e.value("event", "") == "ready"; });
  ASSERT_NE(opened, events.end());
  EXPECT_LT(opened - events.begin(), ready - events.begin());
  EXPECT_EQ((*opened)["urls"], json({"talmo://open/first"}));
  EXPECT_EQ(host.call({{"op", "deep-link-current"}}), nullptr);
  host.call({{"op", "quit"}});
  EXPECT_EQ(host.wait_exit().code, 0);
}

TEST(DeepLink, TheServicePageCannotReadTheLinks) {
  HttpsServer::instance().set_page("/", {"<!DOCTYPE html><title>service</title>"});
  HostProcess host;
  ASSERT_TRUE(host.wait_event("ready"));
  host.eval_until("return document.title === 'service' ? true : null;");
  json refused = host.eval(R"(
    try { await window.__SHELL_INTERNALS__.invoke('plugin:deep-link|get_current'); return 'answered'; }
    catch (e) { return e; }
  )");
  EXPECT_EQ(refused, "Command plugin:deep-link|get_current not allowed by ACL");
  host.call({{"op", "quit"}});
  EXPECT_EQ(host.wait_exit().code, 0);
}

}  // namespace
}  // namespace talmo::e2e
