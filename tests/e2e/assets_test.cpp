// The compiled-in fallback page as the first load of the main window.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/e2e/support/host_process.h"
#include "tests/e2e/support/https_server.h"

namespace talmo::e2e {
namespace {

// Holds the service's root page back while a test looks at what comes before it.
struct SlowServiceRoot {
  explicit SlowServiceRoot(int delay_ms) {
    HttpsServer::instance().set_page("/", Page{kRootBody, "text/html", {}, delay_ms});
    HttpsServer::instance().clear_requests();
  }
  ~SlowServiceRoot() { HttpsServer::instance().set_page("/", Page{kRootBody}); }
  static constexpr const char* kRootBody =
      "<!DOCTYPE html><title>service</title><p>service root</p>";
};

// Best effort: a picture of the screen next to the test binary, for people.
void save_screenshot(const std::string& name) {
  if (std::system("command -v import >/dev/null 2>&1") != 0) return;
  std::string command = "import -window root " + name + " >/dev/null 2>&1";
  (void)std::system(command.c_str());
}

TEST(Assets, FallbackPageShowsItsHeadingThenForwardsToTheService) {
  SlowServiceRoot slow(3000);
  HostOptions options;
  options.env["TALMO_TEST_SETUP"] = "none";  // the page must forward by itself
  HostProcess host(options);
  ASSERT_TRUE(host.wait_event("ready"));

  // While the service is still answering, the fallback page is on screen.
  json first = host.eval_until(
      "const h = document.querySelector('h1');"
      "return h ? {heading: h.textContent, href: location.href, title: document.title,"
      "            type: document.contentType} : null;");
  EXPECT_EQ(first["heading"], "Loading Talmo...");
  EXPECT_EQ(first["title"], "Talmo");
  EXPECT_EQ(first["type"], "text/html");
  // The bare app-local origin, not /index.html.
  EXPECT_EQ(first["href"], "app://localhost");
  save_screenshot("talmo-fallback-page.png");

  json landed = host.eval_until(
      "return document.querySelector('p')?.textContent === 'service root' ? location.href : null;",
      15s);
  EXPECT_EQ(landed, std::string(kServiceOrigin) + "/");
  auto requests = HttpsServer::instance().requests();
  EXPECT_NE(std::find(requests.begin(), requests.end(), "/"), requests.end());
  host.call({{"op", "quit"}});
  EXPECT_EQ(host.wait_exit().code, 0);
}

}  // namespace
}  // namespace talmo::e2e
