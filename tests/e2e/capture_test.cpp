// Camera and microphone: a page's request is put to the user in a dialog that
// names the page's origin and the devices, and the answer reaches the page.
// The engine's fake devices stand in for real ones.
#include <gtest/gtest.h>

#include "tests/e2e/support/host_process.h"
#include "tests/e2e/support/https_server.h"

namespace talmo::e2e {
namespace {

const char* kCapturePage = "<!DOCTYPE html><title>capture</title><p>capture</p>";

// Starts getUserMedia without waiting; the outcome lands in window.captured.
std::string request_capture(const std::string& constraints) {
  return "window.captured = null; navigator.mediaDevices.getUserMedia(" + constraints +
         ").then(s => { window.captured = {ok: true, kinds: s.getTracks().map(t => t.kind).sort()};"
         " s.getTracks().forEach(t => t.stop()); },"
         " e => { window.captured = {ok: false, name: e.name}; }); return true;";
}

json wait_for_dialog(HostProcess& host) {
  auto deadline = std::chrono::steady_clock::now() + 60s;
  for (;;) {
    json dialog = host.call({{"op", "dialog"}});
    if (!dialog.is_null() || std::chrono::steady_clock::now() > deadline) return dialog;
    std::this_thread::sleep_for(50ms);
  }
}

struct CaptureCase {
  const char* constraints;
  const char* devices;  // as the dialog names them
  const char* button;
  json outcome;
};

class Capture : public testing::TestWithParam<CaptureCase> {};

TEST_P(Capture, TheUserDecidesInADialogNamingTheOriginAndTheDevices) {
  const CaptureCase& c = GetParam();
  HttpsServer::instance().set_page("/capture.html", {kCapturePage});
  HostProcess host(showing(std::string(kServiceOrigin) + "/capture.html"));
  ASSERT_TRUE(host.wait_event("ready"));
  ASSERT_EQ(host.eval_until("return document.title === 'capture' ? true : null;"), true);
  EXPECT_EQ(host.call({{"op", "dialog"}}), nullptr);

  host.eval(request_capture(c.constraints));
  json dialog = wait_for_dialog(host);
  ASSERT_FALSE(dialog.is_null()) << "no dialog asked the user";
  EXPECT_EQ(dialog["buttons"], json({"Deny", "Allow"}));
  std::string message = std::string(kServiceOrigin) + " wants to use your " + c.devices + ".";
  EXPECT_NE(std::find(dialog["texts"].begin(), dialog["texts"].end(), message),
            dialog["texts"].end())
      << dialog.dump();

  host.call({{"op", "press"}, {"button", c.button}});
  EXPECT_EQ(host.eval_until("return window.captured;"), c.outcome);
  EXPECT_EQ(host.call({{"op", "dialog"}}), nullptr);
  // Other permissions keep the engine's refusal and ask nobody.
  EXPECT_EQ(host.eval("return await Notification.requestPermission();"), "denied");
  EXPECT_EQ(host.call({{"op", "dialog"}}), nullptr);
  host.call({{"op", "quit"}});
  EXPECT_EQ(host.wait_exit().code, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, Capture,
    testing::Values(
        CaptureCase{"{audio: true, video: true}",
                    "camera and microphone",
                    "Allow",
                    {{"ok", true}, {"kinds", {"audio", "video"}}}},
        CaptureCase{
            "{video: true}", "camera", "Deny", {{"ok", false}, {"name", "NotAllowedError"}}},
        CaptureCase{"{audio: true}", "microphone", "Allow", {{"ok", true}, {"kinds", {"audio"}}}}),
    [](const testing::TestParamInfo<CaptureCase>& info) {
      return std::string(info.param.button) + "_" + std::to_string(info.index);
    });

}  // namespace
}  // namespace talmo::e2e
