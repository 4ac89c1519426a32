#pragma once
// Pages and script helpers shared by the bridge, authorisation, channel and
// event tests.

#include <string>
#include <vector>

#include "tests/e2e/support/host_process.h"

namespace talmo::e2e {

// The test group's commands, granted to local pages of `main` in the test host.
inline const std::vector<std::string> kTestCommands = {"plugin:test|echo",  "plugin:test|sized",
                                                       "plugin:test|delay", "plugin:test|stream",
                                                       "plugin:test|queue", "plugin:test|missing"};

// A host whose `main` window shows the local test page `page` and stays there.
HostOptions local_page(const std::string& page = "local.html",
                       const std::vector<std::string>& allow = kTestCommands);

// Starts a host on `options` and waits until the main frame shows a page of the
// bridge whose URL starts with `url_prefix`.
void wait_for_page(HostProcess& host, const std::string& url_prefix);

// Navigates `main` to `url` and waits for the bridge there.
void open_page(HostProcess& host, const std::string& url);

// The remote service's URL of `path` ("/x.html" → "https://localhost:<port>/x.html").
std::string remote_url(const std::string& path);

// Registers the agent page (tests/e2e/pages/agent.html, also served locally at
// app://localhost/agent.html) on the remote service at `path`.
void serve_agent_page(const std::string& path);

// Script prelude for host.eval bodies:
//   I                        the bridge object
//   settle(promise)          {ok: value} or {err: reason}
//   pending(promise, ms)     "pending" when the promise has not settled after ms
//   sleep(ms)
//   openFrame(src, attrs)    appends an iframe and waits for its agent to be ready
//   inFrame(frame, code)     runs `code` (an async function body) in the agent frame
//   rawInvoke(cmd, key, opts) a hand-made scheme request: {status, response, type, body}
extern const char* const kPrelude;

}  // namespace talmo::e2e
