// The main window on the real GTK backend: new windows, title, persistence,
// downloads, a crashing web process, resizing, file drops and the proxy.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "tests/e2e/support/bare_engine.h"
#include "tests/e2e/support/display.h"
#include "tests/e2e/support/host_process.h"
#include "tests/e2e/support/https_server.h"
#include "tests/e2e/support/processes.h"
#include "tests/e2e/support/xdnd_source.h"

namespace talmo::e2e {
namespace {

// Each test starts a host process of its own, waits for its `ready` event and for the page, and
// then drives it from two sides: `call` asks the shell for an operation, `eval` runs a script in
// the page. What should happen is mostly polled for; what should not happen gets a fixed pause and
// then a look at the state. The HTTPS server is one shared instance, so its pages and logged
// requests outlive a test, and a test that checks the log clears it first.
HostOptions local_page(HostOptions options = {}) {
  return showing("window.html", options);
}

// A window whose first URL is a page of the test service.
HostOptions service_page(const std::string& path, HostOptions options = {}) {
  return showing(std::string(kServiceOrigin) + path, options);
}

// The address is checked together with the ready state because a blank or earlier document can be
// complete too. The assertion only leaves this helper: the caller goes on after a failed load,
// with the failure recorded.
void wait_loaded(HostProcess& host, const std::string& href) {
  json loaded = host.eval_until("return document.readyState === 'complete' && location.href === " +
                                json(href).dump() + " ? true : null;");
  ASSERT_EQ(loaded, true) << "page " << href << " did not load";
}

bool requested(const std::string& path) {
  auto all = HttpsServer::instance().requests();
  return std::find(all.begin(), all.end(), path) != all.end();
}

// Clicks like a user (XTest through xdotool) at a point of the web view.
void click_in_view(HostProcess& host, int x, int y) {
  // The geometry gives the view's origin on the root window, so view point (100, 50) with an
  // origin of (10, 40) is clicked at (110, 90). `--sync` holds the click back until the pointer
  // has moved.
  json g = host.call({{"op", "geometry"}});
  std::string command = "xdotool mousemove --sync " + std::to_string(g["x"].get<int>() + x) + " " +
                        std::to_string(g["y"].get<int>() + y) + " click 1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

TEST(Window, AnAppPathOtherThanIndexIsJoinedOntoTheLocalOrigin) {
  HostProcess host(local_page());
  ASSERT_TRUE(host.wait_event("ready"));
  wait_loaded(host, "app://localhost/window.html");
  EXPECT_EQ(host.call({{"op", "uri"}}), "app://localhost/window.html");
}

TEST(Window, NewWindowRequestsOpenNothing) {
  TALMO_SKIP_UNLESS_X11("real clicks go through xdotool (XTEST)");
  HttpsServer::instance().clear_requests();
  HostProcess host(local_page());
  ASSERT_TRUE(host.wait_event("ready"));
  wait_loaded(host, "app://localhost/window.html");
  host.eval("document.getElementById('blank').href = " +
            json(std::string(kServiceOrigin) + "/popup").dump() + "; return null;");

  // Real clicks, so the engine's pop-up blocker does not stop the requests first.
  click_in_view(host, 100, 50);   // the target=_blank link
  click_in_view(host, 100, 170);  // the button calling window.open
  // Both clicks must have reached the page first; otherwise the checks for no new window would
  // pass without having tested anything.
  json seen = host.eval_until("return seen.clicks.length === 2 ? seen : null;");
  ASSERT_EQ(seen["clicks"], json({"blank", "open"}));
  EXPECT_EQ(seen["opened"], json({"null"}));
  // No event announces that a window will not open, so a late one gets half a second to appear.
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(host.call({{"op", "windows"}}), json({"main"}));
  EXPECT_EQ(host.eval("return location.href;"), "app://localhost/window.html");
  EXPECT_FALSE(requested("/popup"));
}

TEST(Window, ThePageTitleNeverBecomesTheWindowTitle) {
  HostProcess host(local_page());
  ASSERT_TRUE(host.wait_event("ready"));
  wait_loaded(host, "app://localhost/window.html");
  EXPECT_EQ(host.eval("document.title = 'Set by the page'; return document.title;"),
            "Set by the page");
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(host.call({{"op", "title"}}), "Talmo");
}

// Two hosts run one after the other on the same data directory. `home` is declared outside both
// scopes, so it lives until the second host is done.
TEST(Window, CookiesAndLocalStorageSurviveARestart) {
  HttpsServer::instance().set_page("/persist", Page{"<!DOCTYPE html><title>persist</title>"});
  TempDir home;
  HostOptions options;
  options.data_home = home.path();
  {
    HostProcess host(service_page("/persist", options));
    ASSERT_TRUE(host.wait_event("ready"));
    wait_loaded(host, std::string(kServiceOrigin) + "/persist");
    // Without max-age this would be a session cookie, which is not meant to outlast the browser
    // session and so could not show that cookies are stored.
    host.eval(
        "document.cookie = 'session=kept; max-age=3600; Secure; SameSite=Lax';"
        "localStorage.setItem('draft', 'kept'); return null;");
    host.call({{"op", "quit"}});
    ASSERT_EQ(host.wait_exit().code, 0);
  }
  {
    HostProcess host(service_page("/persist", options));
    ASSERT_TRUE(host.wait_event("ready"));
    wait_loaded(host, std::string(kServiceOrigin) + "/persist");
    json kept = host.eval("return [document.cookie, localStorage.getItem('draft')];");
    EXPECT_EQ(kept, json({"session=kept", "kept"}));
    host.call({{"op", "quit"}});
    host.wait_exit();
  }
}

// Covers three ways a link can lead to a download: an attachment header, a content type the engine
// cannot show, and the `download` attribute. Each must leave the page in place and write no file.
TEST(Window, LinksToDownloadsStartNoDownload) {
  auto& server = HttpsServer::instance();
  server.set_page("/downloads", Page{R"(<!DOCTYPE html><title>downloads</title>
      <a id="attachment" href="/report.pdf">attachment</a>
      <a id="binary" href="/blob.talmo">unknown type</a>
      <a id="marked" href="/marked.txt" download>download attribute</a>)"});
  server.set_page("/report.pdf",
                  Page{"%PDF-1.4 talmo",
                       "application/pdf",
                       {{"Content-Disposition", "attachment; filename=\"report.pdf\""}}});
  // The length is given because the literal holds a NUL byte; without it the string would end
  // after the first of its 9 bytes.
  server.set_page("/blob.talmo",
                  Page{std::string("\x7f\x00\x01\x02talmo", 9), "application/x-talmo-blob"});
  server.set_page("/marked.txt", Page{"plain text", "text/plain"});
  server.clear_requests();
  TempDir home;
  HostOptions options;
  options.data_home = home.path();
  options.env["HOME"] = home.path() + "/home";  // where an engine would put downloads by default
  std::filesystem::create_directories(home.path() + "/home/Downloads");
  HostProcess host(service_page("/downloads", options));
  ASSERT_TRUE(host.wait_event("ready"));
  const std::string page = std::string(kServiceOrigin) + "/downloads";
  wait_loaded(host, page);
  // A property on `window` is lost with its document, so finding it later proves that no click
  // navigated or reloaded, even to the same address.
  host.eval("window.marker = 'still here'; return null;");

  struct Link {
    const char* id;
    const char* path;  // what the engine fetches; nothing for a download link it may not fetch
  } links[] = {{"attachment", "/report.pdf"}, {"binary", "/blob.talmo"}, {"marked", nullptr}};
  for (const auto& link : links) {
    SCOPED_TRACE(link.id);
    host.eval(std::string("document.getElementById('") + link.id + "').click(); return null;");
    if (link.path) {
      for (int i = 0; i < 100 && !requested(link.path); ++i) std::this_thread::sleep_for(50ms);
      EXPECT_TRUE(requested(link.path));
    }
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(host.eval("return [location.href, window.marker];"), json({page, "still here"}));
  }

  // HOME and the data directory both lie below this path, so the walk covers the default download
  // folder too. Searching for parts of names also catches a renamed or half-written file such as
  // report.pdf.part.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path())) {
    std::string name = entry.path().filename().string();
    EXPECT_TRUE(name.find("report") == std::string::npos &&
                name.find("blob") == std::string::npos && name.find("marked") == std::string::npos)
        << "downloaded: " << entry.path();
  }
  host.call({{"op", "quit"}});
  host.wait_exit();
}

TEST(Window, AKilledWebProcessIsFollowedByAReload) {
  HostProcess host(local_page());
  ASSERT_TRUE(host.wait_event("ready"));
  wait_loaded(host, "app://localhost/window.html");
  host.eval("window.marker = 'before'; return null;");
  // Linux cuts process names to 15 characters, hence the missing last letter.
  auto web = descendants_named(host.pid(), "WebKitWebProces");
  ASSERT_FALSE(web.empty()) << "no web process below the host";
  for (pid_t pid : web) kill(pid, SIGKILL);

  // The killed page had the marker, so its absence tells the reloaded document from the old one,
  // whose address is the same.
  json after = host.eval_until(
      "return document.readyState === 'complete' && window.marker === undefined &&"
      "       location.href === 'app://localhost/window.html' ? location.href : null;");
  EXPECT_EQ(after, "app://localhost/window.html") << "the page did not come back";
  EXPECT_NE(descendants_named(host.pid(), "WebKitWebProces"), web);
}

TEST(Window, TheWebViewFollowsResizes) {
  HostProcess host(local_page());
  ASSERT_TRUE(host.wait_event("ready"));
  wait_loaded(host, "app://localhost/window.html");
  // Width and height are those of the web view, not the window. With a menu bar 25 high, a view of
  // 900 × 500 starts at y 25 and the window must measure 900 × 525.
  auto fills = [&](int width, int height) {
    json g = host.call({{"op", "geometry"}});
    EXPECT_EQ(g["view"]["width"], width);
    EXPECT_EQ(g["view"]["height"], height);
    // Below the menu bar the web view takes the whole window.
    EXPECT_EQ(g["outer"]["width"], width);
    EXPECT_EQ(g["outer"]["height"].get<double>(), g["view"]["y"].get<double>() + height);
  };
  fills(1200, 800);

  host.call({{"op", "resize"}, {"width", 900}, {"height", 500}});
  EXPECT_EQ(host.eval_until("return innerWidth === 900 && innerHeight === 500 ? true : null;"),
            true);
  fills(900, 500);
  auto resized = host.wait_event([](const json& e) {
    return e.value("event", "") == "window" && e.value("kind", "") == "resized";
  });
  ASSERT_TRUE(resized);
  EXPECT_EQ((*resized)["width"], 900);  // physical pixels; the scale is 1 under Xvfb
  EXPECT_EQ((*resized)["height"], 500);
}

// A service page that accepts every drag and records what it was shown of it.
constexpr const char* kDragPage = R"(<!DOCTYPE html><html><body style="margin:0">
<div style="width:100vw;height:100vh"></div>
<script>
  window.drags = [];
  for (const type of ['dragenter', 'dragover', 'dragleave', 'drop'])
    document.addEventListener(type, (e) => { e.preventDefault(); drags.push(type); });
</script></body></html>)";

TEST(Window, DroppedFilesReachTheShellNotThePage) {
  TALMO_SKIP_UNLESS_X11("the drag source speaks the X drag-and-drop protocol (XDND)");
  TempDir dir;
  std::string file = dir.path() + "/dropped note.txt";
  std::ofstream(file) << "note";
  // Names the same file as `file`, with its space escaped as a URI needs; the shell must report
  // the decoded path.
  const std::vector<std::string> uris = {"file://" + dir.path() + "/dropped%20note.txt"};
  HttpsServer::instance().set_page("/drags.html", Page{kDragPage});
  const std::string url = std::string(kServiceOrigin) + "/drags.html";

  // The reference: the engine alone hands the page the drag and the drop.
  {
    // Without this run, an empty `drags` in the host could also mean that the drag source or the
    // page does not work.
    BareEngine bare(url);
    ASSERT_TRUE(bare.loaded());
    auto origin = drop_window_origin(bare.pid());
    ASSERT_TRUE(origin);
    DropOutcome outcome =
        drop_uris(bare.pid(), origin->first + 200, origin->second + 150, 10, 10, uris);
    ASSERT_EQ(outcome.error, "");
    json seen = bare.eval_until("return drags.includes('drop') ? drags : null;");
    ASSERT_TRUE(seen.is_array()) << "the bare engine's page saw no drop";
    EXPECT_EQ(seen[0], "dragenter");
  }

  HostProcess host(showing(url));
  ASSERT_TRUE(host.wait_event("ready"));
  wait_loaded(host, url);
  host.call(
      {{"op", "record-events"},
       {"names",
        {"shell://drag-enter", "shell://drag-over", "shell://drag-drop", "shell://drag-leave"}}});
  json g = host.call({{"op", "geometry"}});

  // Enters at view point (200, 150) and moves by (10, 10), so the drop lands at (210, 160), the
  // position expected in the drag-drop payload below.
  DropOutcome outcome =
      drop_uris(host.pid(), g["x"].get<int>() + 200, g["y"].get<int>() + 150, 10, 10, uris);
  ASSERT_EQ(outcome.error, "");
  EXPECT_TRUE(outcome.accepted);
  EXPECT_TRUE(outcome.data_sent);
  EXPECT_TRUE(outcome.finished);

  auto shell_event = [&](const std::string& name) {
    return host.wait_event(
        [&](const json& e) {
          return e.value("event", "") == "shell-event" && e.value("name", "") == name;
        },
        5s);
  };
  auto enter = shell_event("shell://drag-enter");
  auto drop = shell_event("shell://drag-drop");
  ASSERT_TRUE(enter && drop);
  // The enter report waits for the file list, so it may carry a later position.
  EXPECT_EQ((*enter)["payload"]["paths"], json({file}));
  EXPECT_EQ((*drop)["payload"], json({{"paths", {file}}, {"position", {{"x", 210}, {"y", 160}}}}));
  EXPECT_TRUE(shell_event("shell://drag-over"));
  // The page was shown nothing of it, where the engine alone shows it all.
  EXPECT_EQ(host.eval("return drags;"), json::array());
}

// A plain http proxy on loopback that answers every request itself and keeps
// the request targets it saw.
class RecordingProxy {
 public:
  // Binds before the thread starts, so `port_` already holds the port the system chose, and
  // returns only once the server is running. A test can therefore hand out `url` right after
  // construction.
  RecordingProxy() {
    // A plain http request sent through a proxy carries the absolute URL as its target, which is
    // how the test recognises it.
    server_.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
      std::lock_guard lock(mutex_);
      targets_.push_back(request.target);
      response.set_content("<p>via proxy</p>", "text/html");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(10ms);
  }
  // Stopping makes the listening thread return; joining first would wait forever. After the join
  // no handler touches the members any more.
  ~RecordingProxy() {
    server_.stop();
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<std::string> targets() {
    std::lock_guard lock(mutex_);
    return targets_;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  // Guards `targets_`, which handlers append to on the server's threads while the test may be
  // reading it.
  std::mutex mutex_;
  std::vector<std::string> targets_;
};

TEST(Window, AProxyUrlCarriesTheWebViewsTraffic) {
  // Declared before the host and so destroyed after it, which keeps the proxy answering until the
  // host is gone.
  RecordingProxy proxy;
  // The host name resolves nowhere: only the proxy can answer it.
  HostOptions options = showing("http://talmo-proxy.test/page");
  json windows = json::parse(options.env["TALMO_TEST_WINDOWS"]);
  windows[0]["proxyUrl"] = proxy.url();
  options.env["TALMO_TEST_WINDOWS"] = windows.dump();
  HostProcess host(options);
  ASSERT_TRUE(host.wait_event("ready"));
  EXPECT_EQ(host.eval_until("return document.querySelector('p')?.textContent || null;"),
            "via proxy");
  // Searched rather than compared as a whole, since the engine may ask for more than the page,
  // such as an icon.
  auto targets = proxy.targets();
  EXPECT_NE(std::find(targets.begin(), targets.end(), "http://talmo-proxy.test/page"),
            targets.end());
}

}  // namespace
}  // namespace talmo::e2e
