// The setup hook in the real application: services first, then the main web
// view goes to the service.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tests/e2e/support/host_process.h"
#include "tests/e2e/support/https_server.h"

namespace talmo::e2e {
namespace {

namespace fs = std::filesystem;

// The server and its request log belong to one instance for the whole test process, so a "/"
// fetched by an earlier test would still count here. Tests therefore clear the log before they
// start their host.
bool requested_root() {
  auto seen = HttpsServer::instance().requests();
  return std::find(seen.begin(), seen.end(), "/") != seen.end();
}

// The trailing slash is needed because `location.href` gives a bare origin with "/" as its path.
std::string service_root() {
  return std::string(kServiceOrigin) + "/";
}

const char* kServicePage = "<!DOCTYPE html><title>service</title><p>service</p>";

// The page is set before the host starts, so the first navigation already finds the title that the
// poll waits for.
TEST(SetupHook, SendsMainToTheServiceAfterRegisteringTheServicesInOrder) {
  HttpsServer::instance().set_page("/", {kServicePage});
  HttpsServer::instance().clear_requests();
  HostProcess host;
  ASSERT_TRUE(host.wait_event("ready"));
  EXPECT_EQ(host.eval_until("return document.title === 'service' ? location.href : null;"),
            service_root());
  EXPECT_TRUE(requested_root());

  auto names = host.call({{"op", "plugins"}}).get<std::vector<std::string>>();
  const std::vector<std::string> core = {"path",      "event", "window", "webview",          "app",
                                         "resources", "image", "menu",   "__SHELL_CHANNEL__"};
  const std::vector<std::string> services = {"deep-link", "updater", "store"};
  // This must stop the test on failure, because the checks below index and step back through
  // `names`. With 9 core names, 1 builder plugin and 3 services, at least 13 are needed. The core
  // is matched from the front, "recorder" at index 9 and the services against the last three, so
  // further plugins may sit between.
  ASSERT_GE(names.size(), core.size() + 1 + services.size());
  EXPECT_TRUE(std::equal(core.begin(), core.end(), names.begin()));
  EXPECT_EQ(names[core.size()], "recorder");  // builder plugins come next
  EXPECT_TRUE(std::equal(services.begin(), services.end(), names.end() - services.size()));
  // Registering the store plugin opens no store by itself.
  EXPECT_EQ(host.call({{"op", "open-stores"}}), json::array());
  host.call({{"op", "quit"}});
  EXPECT_EQ(host.wait_exit().code, 0);
}

TEST(SetupHook, AnInsecureUpdaterEndpointAbortsStartUpBeforeTheStoreAndTheNavigation) {
  HttpsServer::instance().clear_requests();
  HostOptions options;
  // Only the updater section is meant to fail here, through its plain `http` endpoint.
  options.env["TALMO_TEST_PLUGINS"] =
      json{
          {"deep-link", {{"desktop", {{"schemes", {"talmo"}}}}}},
          {"updater", {{"pubkey", "key"}, {"endpoints", {"http://localhost/update"}}}},
      }
          .dump();
  HostProcess host(options);
  ExitStatus status = host.wait_exit();
  // An abort ends the process by signal, so there is no exit code to compare.
  EXPECT_FALSE(status.exited);
  EXPECT_EQ(status.signal, SIGABRT);
  EXPECT_NE(host.stderr_text().find(
                "Failed to setup app: error encountered during setup hook: failed to initialize "
                "plugin `updater`: the section `plugins.updater` cannot be deserialised from the "
                "shell configuration: The configured updater endpoint must use a secure protocol "
                "like `https`."),
            std::string::npos)
      << host.stderr_text();
  for (const auto& e : host.events()) EXPECT_NE(e.value("event", ""), "ready");
  EXPECT_FALSE(requested_root());
}

// The services are still registered, with "store" last; only the navigation falls away, and the
// other window keeps its configured page.
TEST(SetupHook, WithoutAMainWindowNothingIsNavigated) {
  HttpsServer::instance().clear_requests();
  HostOptions options;
  options.env["TALMO_TEST_WINDOWS"] =
      R"([{"label":"other","title":"Other","width":400,"height":300,"url":"local.html"}])";
  HostProcess host(options);
  ASSERT_TRUE(host.wait_event("ready"));
  EXPECT_EQ(host.call({{"op", "windows"}}), json({"other"}));
  EXPECT_EQ(host.call({{"op", "uri"}, {"label", "other"}}), "app://localhost/local.html");
  auto names = host.call({{"op", "plugins"}});
  EXPECT_EQ(names.back(), "store");
  EXPECT_FALSE(requested_root());
  host.call({{"op", "quit"}});
  EXPECT_EQ(host.wait_exit().code, 0);
}

// The error code overloads make a missing root yield an empty list instead of throwing. A failure
// midway ends the walk and returns what was found so far.
std::vector<fs::path> store_files(const fs::path& root) {
  std::vector<fs::path> found;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::end(it);
       it.increment(error))
    if (it->is_regular_file() && it->path().extension() == ".json") found.push_back(it->path());
  return found;
}

TEST(SetupHook, ClosingTheWindowRunsTheStoreExitHookWhichWritesNothing) {
  HostProcess host;
  ASSERT_TRUE(host.wait_event("ready"));
  // The path is asked for while the process can still answer; the files are looked at only after
  // it has exited, when the exit hook has run.
  fs::path data_dir = host.call({{"op", "data-dir"}}).get<std::string>();
  host.call({{"op", "close"}});
  ExitStatus status = host.wait_exit();
  EXPECT_TRUE(status.exited);
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(store_files(data_dir), std::vector<fs::path>{});
}

// With the commands granted to a local page, an open store is written by the
// exit hook, and paths cannot leave the data directory.
TEST(SetupHook, TheStoreExitHookSavesOpenStores) {
  HostOptions options;
  options.env["TALMO_TEST_ALLOW"] =
      json{"plugin:store|load", "plugin:store|set", "plugin:store|get", "plugin:store|get_store"}
          .dump();
  HostProcess host(options);
  ASSERT_TRUE(host.wait_event("ready"));
  fs::path data_dir = host.call({{"op", "data-dir"}}).get<std::string>();
  host.call({{"op", "navigate"}, {"url", "app://localhost/local.html"}});
  // Without this wait the script below could run in the page that is being left.
  host.eval_until("return document.title === 'local test page' ? true : null;");
  // Loading a store and looking it up by the same path must give the same `rid`. If the `..` path
  // were accepted, `escape` would stay undefined and its comparison would fail.
  json result = host.eval(R"(
    const invoke = window.__SHELL_INTERNALS__.invoke;
    const rid = await invoke('plugin:store|load', { path: 'prefs/settings.json' });
    await invoke('plugin:store|set', { rid, key: 'theme', value: 'dark' });
    const again = await invoke('plugin:store|get_store', { path: 'prefs/settings.json' });
    const got = await invoke('plugin:store|get', { rid, key: 'theme' });
    let escape;
    try { await invoke('plugin:store|load', { path: '../outside.json' }); } catch (e) { escape = e; }
    return { same: rid === again, got, escape };
  )");
  EXPECT_EQ(result["same"], true);
  // This is a two-element array, the value followed by true, not an object with the key "dark".
  EXPECT_EQ(result["got"], json({"dark", true}));
  EXPECT_EQ(result["escape"], "a store path must not contain `..`");
  // With no file at this point, the one read below can only have been written during shutdown.
  EXPECT_EQ(store_files(data_dir), std::vector<fs::path>{});  // nothing saved before exit

  host.call({{"op", "close"}});
  EXPECT_EQ(host.wait_exit().code, 0);
  // A missing file leaves the stream failed and the text empty, so the comparison also catches
  // that. The expected text is indented by two spaces and has no final newline.
  std::ifstream in(data_dir / "prefs" / "settings.json");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "{\n  \"theme\": \"dark\"\n}");
  // Joined to the data directory, `../outside.json` would land in its parent, so that is the place
  // to look.
  EXPECT_FALSE(fs::exists(data_dir.parent_path() / "outside.json"));
}

}  // namespace
}  // namespace talmo::e2e
