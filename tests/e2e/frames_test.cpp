// What frames of the service page can and cannot make the shell do: their
// navigations meet none of the shell's navigation checks, and their print
// requests open nothing.
#include <gtest/gtest.h>

#include "tests/e2e/support/bridge_pages.h"
#include "tests/e2e/support/host_process.h"
#include "tests/e2e/support/https_server.h"

namespace talmo::e2e {
namespace {

std::string js(const json& value) {
  return value.dump();
}

// A host showing the service's plain page, with the navigation probe of the
// test host refusing URLs that contain `refuse` (and reporting each check).
HostProcess& on_service_page(std::optional<HostProcess>& slot, const std::string& refuse = "") {
  serve_agent_page("/agent.html");
  HttpsServer::instance().set_page("/plain.html", Page{.body = "<!DOCTYPE html><p>remote</p>"});
  HostOptions options = local_page();
  if (!refuse.empty()) options.env["TALMO_TEST_REFUSE_NAVIGATION"] = refuse;
  HostProcess& host = slot.emplace(options);
  wait_for_page(host, "app://localhost/");
  open_page(host, remote_url("/plain.html"));
  return host;
}

std::vector<std::string> checked_urls(const HostProcess& host) {
  std::vector<std::string> urls;
  for (const auto& e : host.events())
    if (e.value("event", "") == "navigation-check") urls.push_back(e.value("url", ""));
  return urls;
}

TEST(Frames, SubFrameNavigationsMeetNoNavigationCheck) {
  serve_agent_page("/refused-frame.html");
  std::optional<HostProcess> slot;
  HostProcess& host = on_service_page(slot, "refused");
  const std::string frame_url = remote_url("/refused-frame.html");
  json loaded = host.eval(std::string(kPrelude) + "const frame = await openFrame(" + js(frame_url) +
                          "); return await inFrame(frame, 'return location.href;');");
  EXPECT_EQ(loaded, json({{"ok", frame_url}}));
  EXPECT_EQ(checked_urls(host),
            (std::vector<std::string>{"app://localhost/local.html", remote_url("/plain.html")}));

  // The same check refuses a main-frame navigation: the page stays.
  const std::string refused = remote_url("/refused-main.html");
  HttpsServer::instance().set_page("/refused-main.html", Page{.body = "<p>refused</p>"});
  host.call({{"op", "navigate"}, {"url", refused}});
  ASSERT_TRUE(host.wait_event([&](const json& e) {
    return e.value("event", "") == "navigation-check" && e.value("url", "") == refused;
  }));
  EXPECT_EQ(host.eval("return location.href;"), remote_url("/plain.html"));
}

// window.print of a same-origin and of a cross-origin frame, and a frame's
// print called on the main window: no dialog opens, the page is not held
// (the script goes on), and a close request still ends the application.
TEST(Frames, PrintFromAnyFrameOpensNothing) {
  std::optional<HostProcess> slot;
  HostProcess& host = on_service_page(slot);
  json done = host.eval(std::string(kPrelude) + R"(
    const same = await openFrame()" +
                        js(remote_url("/agent.html")) + R"();
    const cross = await openFrame('app://localhost/agent.html');
    const printed = [await inFrame(same, 'print(); return true;'),
                     await inFrame(cross, 'print(); return true;')];
    same.contentWindow.print.call(window);
    return printed;)");
  EXPECT_EQ(done, json({{{"ok", true}}, {{"ok", true}}}));
  int visible = 0;
  for (const auto& window : host.call({{"op", "toplevels"}}))
    visible += window.value("visible", false);
  EXPECT_EQ(visible, 1);
  host.call({{"op", "close"}});
  ExitStatus status = host.wait_exit();
  EXPECT_TRUE(status.exited);
  EXPECT_EQ(status.code, 0);
}

}  // namespace
}  // namespace talmo::e2e
