/*
 * Brings a page with the bridge up in the test host's main window, and holds the JavaScript
 * helpers that test scripts build on. local_page() only prepares options; once a HostProcess runs
 * on them, wait_for_page() polls the view until the bridge can be used. open_page() sends a
 * running host elsewhere and ends in the same wait. serve_agent_page() has to come before a
 * navigation to its remote_url(), or the server answers 404.
 */
#include "tests/e2e/support/bridge_pages.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "tests/e2e/support/https_server.h"

namespace talmo::e2e {
namespace {

// Binary mode keeps the bytes as they are. A missing file throws, so the test names the page
// instead of serving an empty one.
std::string read_page(const std::string& name) {
  std::ifstream in(std::string(TALMO_E2E_PAGES_DIR) + "/" + name, std::ios::binary);
  if (!in) throw std::runtime_error("no test page " + name);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// openFrame() adds its listener and the attributes before it sets `src`, so the ready message
// can't be missed and the attributes apply to the first load. inFrame() tags each request with a
// random number to pair replies with calls that overlap. rawInvoke() merges opts.headers last, so
// a test can replace any default header, the key included.
const char* const kPrelude =
    "const I = window.__SHELL_INTERNALS__;\n"
    "const settle = (p) => p.then((ok) => ({ok}), (err) => ({err}));\n"
    "const sleep = (ms) => new Promise((r) => setTimeout(r, ms));\n"
    "const pending = (p, ms) => Promise.race([p.then(() => 'settled', () => 'settled'),\n"
    "  sleep(ms).then(() => 'pending')]);\n"
    "function openFrame(src, attrs = {}) {\n"
    "  const frame = document.createElement('iframe');\n"
    "  for (const [k, v] of Object.entries(attrs)) frame.setAttribute(k, v);\n"
    "  const ready = new Promise((resolve) => addEventListener('message', function h(e) {\n"
    "    if (e.source !== frame.contentWindow || !e.data || !e.data.ready) return;\n"
    "    removeEventListener('message', h);\n"
    "    resolve(frame);\n"
    "  }));\n"
    "  frame.src = src;\n"
    "  document.body.append(frame);\n"
    "  return ready;\n"
    "}\n"
    "function inFrame(frame, code) {\n"
    "  const tag = Math.random();\n"
    "  return new Promise((resolve) => {\n"
    "    addEventListener('message', function h(e) {\n"
    "      if (!e.data || e.data.tag !== tag) return;\n"
    "      removeEventListener('message', h);\n"
    "      resolve(e.data.result);\n"
    "    });\n"
    "    frame.contentWindow.postMessage({tag, code}, '*');\n"
    "  });\n"
    "}\n"
    "async function rawInvoke(cmd, key, opts = {}) {\n"
    "  const headers = Object.assign({'Content-Type': 'application/json',\n"
    "    'Shell-Callback': '1', 'Shell-Error': '2', 'Shell-Invoke-Key': key}, opts.headers);\n"
    "  const r = await fetch('ipc://localhost/' + encodeURIComponent(cmd),\n"
    "    {method: opts.method || 'POST', body: opts.body, headers});\n"
    "  return {status: r.status, response: r.headers.get('Shell-Response'),\n"
    "    type: r.headers.get('Content-Type'), body: await r.text()};\n"
    "}\n";

HostOptions local_page(const std::string& page, const std::vector<std::string>& allow) {
  HostOptions options = showing(page);
  options.env["TALMO_TEST_ALLOW"] = json(allow).dump();
  return options;
}

void wait_for_page(HostProcess& host, const std::string& url_prefix) {
  // dump() turns the prefix into a quoted, escaped string that can stand in the script as a
  // literal.
  json prefix = url_prefix;
  // Null means "not yet" to eval_until(). The URL test keeps the page shown before a navigation
  // from passing for the new one.
  json seen = host.eval_until(
      "return window.isShell && window.__SHELL_INTERNALS__.invoke && "
      "document.readyState === 'complete' && location.href.startsWith(" +
      prefix.dump() + ") ? location.href : null;");
  if (seen.is_null())
    throw std::runtime_error(
        "the page " + url_prefix + " did not come up; the view shows " +
        host.eval("return [location.href, document.readyState, typeof window.isShell, "
                  "typeof window.__SHELL_INTERNALS__];")
            .dump() +
        "; stderr:\n" + host.stderr_text());
}

// `url` must be absolute, because the wait compares it with location.href.
void open_page(HostProcess& host, const std::string& url) {
  host.call({{"op", "navigate"}, {"url", url}});
  wait_for_page(host, url);
}

std::string remote_url(const std::string& path) {
  return std::string(kServiceOrigin) + path;
}

void serve_agent_page(const std::string& path) {
  HttpsServer::instance().set_page(path, Page{.body = read_page("agent.html")});
}

}  // namespace talmo::e2e
