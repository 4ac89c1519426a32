// Everything the shell sends a page is for one document: when a page that is
// being flooded with events and channel messages moves to another page of the
// same site (the same web process), nothing meant for it reaches the next one.
#include <gtest/gtest.h>

#include <iostream>
#include <string>

#include "tests/e2e/support/bridge_pages.h"
#include "tests/e2e/support/host_process.h"

namespace talmo::e2e {
namespace {

constexpr int kRuns = 20;

TEST(Documents, ANavigationInTheMidstOfAFloodLeavesTheNextDocumentNothingOfIt) {
  std::vector<std::string> allow = kTestCommands;
  allow.push_back("plugin:test|flood");
  HostProcess host(local_page("local.html", allow));
  wait_for_page(host, "app://localhost/local.html");
  int clean = 0;
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    if (run > 0) open_page(host, "app://localhost/local.html?run=" + std::to_string(run));
    // The first document listens and streams until it has heard plenty of both.
    host.eval(std::string(kPrelude) + R"(
      window.heard = {events: 0, messages: 0};
      await I.invoke('plugin:event|listen', {event: 'flood', target: {kind: 'Any'},
                                             handler: I.transformCallback(() => heard.events++)});
      await I.invoke('plugin:test|flood', {event: 'flood',
          channel: '__CHANNEL__:' + I.transformCallback(() => heard.messages++)});
      return true;)");
    ASSERT_EQ(host.eval_until("return heard.events > 50 && heard.messages > 50 ? true : null;"),
              true);
    host.eval("setTimeout(() => { location.href = 'next.html?run=" + std::to_string(run) +
              "'; }); return true;");
    ASSERT_EQ(host.eval_until("return window.received && window.isShell && "
                              "document.readyState === 'complete' ? true : null;"),
              true);
    // The next document's own listener of the same event is the marker: once
    // it has heard the flood for a while, everything sent before has landed.
    json received = host.eval(std::string(kPrelude) + R"(
      let own = 0;
      let heardEnough;
      const enough = new Promise((resolve) => { heardEnough = resolve; });
      await I.invoke('plugin:event|listen', {event: 'flood', target: {kind: 'Any'},
          handler: I.transformCallback(() => { if (++own === 200) heardEnough(); })});
      await enough;
      return received;)");
    host.call({{"op", "stop-flood"}});
    EXPECT_EQ(received, json({{"strays", 0}, {"warnings", 0}, {"errors", 0}}));
    clean += received == json({{"strays", 0}, {"warnings", 0}, {"errors", 0}});
  }
  EXPECT_EQ(clean, kRuns);
  host.call({{"op", "quit"}});
  EXPECT_EQ(host.wait_exit().code, 0);
}

// A page the user goes back to may come back from the engine's page cache
// without being loaded again; its bridge must work as in a fresh document.
// By both transports: postmessage.html blocks the scheme.
class DocumentsGoneBack : public ::testing::TestWithParam<const char*> {};

TEST_P(DocumentsGoneBack, APageGoneBackToAnswersAndHearsItsEvents) {
  const std::string page = std::string("app://localhost/") + GetParam();
  HostProcess host(local_page(GetParam()));
  wait_for_page(host, page);
  host.eval("window.stayed = true; return true;");
  open_page(host, page + "?second");
  host.eval("setTimeout(() => history.back()); return true;");
  ASSERT_EQ(host.eval_until("return location.search === '' && document.readyState === 'complete' "
                            "? true : null;"),
            true);
  json outcome = host.eval(std::string(kPrelude) + R"(
    const heard = new Promise((resolve) => I.invoke('plugin:event|listen',
        {event: 'back', target: {kind: 'Any'}, handler: I.transformCallback(resolve)}));
    const echo = await I.invoke('plugin:test|echo', 'again');
    await new Promise((resolve) => setTimeout(resolve));
    await I.invoke('plugin:event|emit', {event: 'back', payload: 'heard'});
    return {restored: !!window.stayed, echo: echo.value, event: (await heard).payload};)");
  std::cout << "[documents] the page came back "
            << (outcome["restored"] == true ? "from the cache" : "by a new load") << "\n";
  EXPECT_EQ(outcome["echo"], "again");
  EXPECT_EQ(outcome["event"], "heard");
}

INSTANTIATE_TEST_SUITE_P(Transports, DocumentsGoneBack,
                         ::testing::Values("local.html", "postmessage.html"));

}  // namespace
}  // namespace talmo::e2e
