// How each start-up failure ends the process: the exact reports on standard
// error, and status 101 or death by SIGABRT.
#include <gtest/gtest.h>

#include <csignal>
#include <regex>

#include "tests/e2e/support/host_process.h"

namespace talmo::e2e {
namespace {

// Ends each report built by report(). The host inherits the environment of the test run, so these
// tests expect TALMO_BACKTRACE not to be set to 1 there.
constexpr const char* kHint = "note: set TALMO_BACKTRACE=1 to print a backtrace\n";
// The message of the second report when a start-up failure ends in SIGABRT; it follows the report
// of the failure itself.
constexpr const char* kCannotUnwind =
    "a fault cannot unwind out of an operating-system callback; aborting";

// Puts a backslash before each regex metacharacter, so literal text can be part of a pattern:
// `app/run.cpp` becomes `app/run\.cpp`. In the replacement, `$&` stands for the matched character.
std::string escape(const std::string& text) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(text, special, R"(\$&)");
}

// One fault report: thread name, location in `file`, message, hint line.
std::string report(const std::string& thread, const std::string& file, const std::string& message) {
  // The directory before `file` is optional, so relative and absolute source paths both match.
  // Line and column may be any numbers, so edits to the reported sources don't break the tests.
  return "thread '" + escape(thread) + "' faulted at (\\S*/)?" + escape(file) + ":\\d+:\\d+:\n" +
         escape(message) + "\n" + escape(kHint);
}

// regex_match must cover the whole text, so one extra line on standard error fails the test. The
// text is what has been read so far; callers therefore wait for the exit first.
void expect_stderr(const HostProcess& host, const std::string& pattern) {
  std::string text = host.stderr_text();
  EXPECT_TRUE(std::regex_match(text, std::regex(pattern))) << "standard error was:\n" << text;
}

void expect_status_101(HostProcess& host) {
  ExitStatus status = host.wait_exit();
  EXPECT_TRUE(status.exited) << "signal " << status.signal;
  EXPECT_EQ(status.code, 101);
}

void expect_abort(HostProcess& host) {
  ExitStatus status = host.wait_exit();
  EXPECT_FALSE(status.exited) << "exit status " << status.code;
  // Tells an abort from a hang: at the time-out wait_exit() kills the host and returns a default
  // ExitStatus, not the signal it used.
  EXPECT_EQ(status.signal, SIGABRT);
}

// These settings are applied last, over inherited and default ones. With data_home left empty,
// each host gets a fresh directory of its own.
HostOptions with_env(std::map<std::string, std::string> env) {
  HostOptions options;
  options.env = std::move(env);
  return options;
}

TEST(StartupFailures, ContextBuilderFaultIsReportedByBothThreads) {
  HostProcess host(with_env({{"TALMO_TEST_CONTEXT_FAULT", "1"}}));
  expect_status_101(host);
  // Two parts in fixed order: the full report of the faulting thread, then a single line without
  // thread name or hint.
  expect_stderr(
      host, report("context-create", "app/context_thread.cpp", "test context refused to build") +
                "error: the generated context failed during creation\n");
}

TEST(StartupFailures, BacktraceSettingReplacesTheHint) {
  HostProcess host(with_env({{"TALMO_TEST_CONTEXT_FAULT", "1"}, {"TALMO_BACKTRACE", "1"}}));
  expect_status_101(host);
  // Written out by hand because report() always ends with the hint. `(.+\n)+` asks for at least
  // one backtrace line and leaves the content of the frames open.
  expect_stderr(host,
                "thread 'context-create' faulted at (\\S*/)?app/context_thread\\.cpp:\\d+:\\d+:\n"
                "test context refused to build\n"
                "backtrace:\n(.+\n)+"
                "error: the generated context failed during creation\n");
  // The pattern alone can't prove this, since `(.+\n)+` would also accept the hint as a backtrace
  // line.
  EXPECT_EQ(host.stderr_text().find("note: set"), std::string::npos);
}

TEST(StartupFailures, AFailingBuilderPluginStopsTheBuild) {
  HostProcess host(with_env({{"TALMO_TEST_PLUGIN_FAIL", "no licence"}}));
  expect_status_101(host);
  expect_stderr(host, report("main", "app/run.cpp",
                             "error while running the Talmo shell application: Error(\"failed to "
                             "initialize plugin `startup-probe`: no licence\")"));
  EXPECT_TRUE(host.events().empty()) << "the loop never ran";
}

TEST(StartupFailures, AFailingSetupHookAborts) {
  HostProcess host(with_env({{"TALMO_TEST_SETUP", "fail:boom"}}));
  expect_abort(host);
  expect_stderr(host, report("main", "app/app_shell.cpp",
                             "Failed to setup app: error encountered during setup hook: boom") +
                          report("main", "base/fault.cpp", kCannotUnwind));
  // With 0ms the events read so far are searched without waiting for more; the host has already
  // ended.
  EXPECT_FALSE(host.wait_event("ready", 0ms));
}

TEST(StartupFailures, AWindowThatCannotBeCreatedAborts) {
  struct Case {
    const char* windows;
    const char* error;
  } cases[] = {
      {R"([{"label":"ma in"}])",
       "Window labels must only include alphanumeric characters, `-`, `/`, `:` and `_`."},
      {R"([{"label":""}])",
       "Window labels must only include alphanumeric characters, `-`, `/`, `:` and `_`."},
      {R"([{"label":"main","url":"local.html"},{"label":"main"}])",
       "a window with label `main` already exists"},
      {R"([{"label":"main","parent":"nowhere"}])", "parent window `nowhere` does not exist"},
      {R"([{"label":"main","url":"data:text/html,<p>hi</p>"}])",
       "data URLs are not allowed as a window's first URL"},
  };
  // Every case ends its host, so each needs a new one. In order: a space in the label, an empty
  // label, a label used twice, an unknown parent, a data URL.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.windows);
    HostProcess host(with_env({{"TALMO_TEST_WINDOWS", c.windows}, {"TALMO_TEST_SETUP", "none"}}));
    expect_abort(host);
    expect_stderr(
        host, report("main", "app/app_shell.cpp", std::string("Failed to setup app: ") + c.error) +
                  report("main", "base/fault.cpp", kCannotUnwind));
  }
}

TEST(StartupFailures, AFaultInQueuedWorkEndsWithoutTheExitSequence) {
  HostProcess host(with_env({{"TALMO_TEST_SETUP", "none"}}));
  ASSERT_TRUE(host.wait_event("ready"));
  // The call needs an `ok` answer or it throws, so the host has to answer before the fault
  // strikes.
  host.call({{"op", "fault-later"}, {"message", "queued work broke"}});
  expect_status_101(host);
  // One report only, without the kCannotUnwind one: this fault ends in status 101, not in SIGABRT.
  expect_stderr(host, report("main", "tests/e2e/host/startup_ops.cpp", "queued work broke"));
  EXPECT_FALSE(host.wait_event("exit", 0ms)) << "the exit sequence must not run";
}

TEST(StartupFailures, WindowsMarkedNotToBeCreatedAreSkipped) {
  HostProcess host(
      with_env({{"TALMO_TEST_WINDOWS",
                 R"([{"label":"main","url":"local.html"},{"label":"spare","create":false}])"},
                {"TALMO_TEST_SETUP", "none"}}));
  ASSERT_TRUE(host.wait_event("ready"));
  EXPECT_EQ(host.call({{"op", "windows"}}), json({"main"}));
  host.call({{"op", "quit"}});
  EXPECT_EQ(host.wait_exit().code, 0);
}

TEST(StartupFailures, WithNoWindowToCreateTheApplicationStillRuns) {
  HostProcess host(with_env({{"TALMO_TEST_WINDOWS", R"([{"label":"main","create":false}])"}}));
  ASSERT_TRUE(host.wait_event("ready"));
  EXPECT_TRUE(host.call({{"op", "windows"}}).empty());
  // Absence can only be tested by waiting, so this always costs the full half second when the test
  // passes.
  EXPECT_FALSE(host.wait_event("exit-requested", 500ms))
      << "no window closed, so nothing asks to exit";
  host.call({{"op", "quit"}});
  ExitStatus status = host.wait_exit();
  EXPECT_TRUE(status.exited);
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(host.stderr_text(), "");
}

}  // namespace
}  // namespace talmo::e2e
