// Media on the service's pages: sounded video starts without a user gesture,
// where the engine on its own lets only silent media start.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/e2e/support/bare_engine.h"
#include "tests/e2e/support/bridge_pages.h"
#include "tests/e2e/support/host_process.h"
#include "tests/e2e/support/https_server.h"

namespace talmo::e2e {
namespace {

// One video that starts by itself and one that the page starts with play(),
// neither muted; `window.played` ends as "played" or the refusal's name.
constexpr const char* kMediaPage = R"(<!DOCTYPE html><html><body>
<video id="auto" autoplay loop src="/sounded.webm"></video>
<video id="called" loop src="/sounded.webm"></video>
<script>
  window.played = null;
  document.getElementById('called').play().then(() => played = 'played', (e) => played = e.name);
</script></body></html>)";

// Once both have settled: whether the autoplay video runs, and what play()
// gave. A video held back is one whose media is ready while it stays paused.
constexpr const char* kOutcome = R"(
  const auto = document.getElementById('auto');
  const running = !auto.paused && auto.currentTime > 0;
  const held = auto.paused && auto.readyState === HTMLMediaElement.HAVE_ENOUGH_DATA;
  if (played === null || !(running || held) || auto.error) return auto.error ? {error: auto.error.code} : null;
  return {autoplay: running ? 'running' : 'paused', play: played};)";

void serve_media_page() {
  std::ifstream file(TALMO_TEST_SOUNDED_VIDEO, std::ios::binary);
  std::ostringstream video;
  video << file.rdbuf();
  ASSERT_FALSE(video.str().empty()) << "no test video at " << TALMO_TEST_SOUNDED_VIDEO;
  HttpsServer::instance().set_page("/sounded.webm", Page{video.str(), "video/webm"});
  HttpsServer::instance().set_page("/media.html", Page{kMediaPage});
}

TEST(Media, SoundedVideoPlaysWithoutAGestureWhereTheBareEngineHoldsItBack) {
  serve_media_page();
  const std::string url = remote_url("/media.html");

  BareEngine bare(url);
  ASSERT_TRUE(bare.loaded());
  EXPECT_EQ(bare.eval_until(kOutcome, 60s),
            json({{"autoplay", "paused"}, {"play", "NotAllowedError"}}));

  HostProcess host(showing(url));
  ASSERT_TRUE(host.wait_event("ready"));
  EXPECT_EQ(host.eval_until(kOutcome), json({{"autoplay", "running"}, {"play", "played"}}));
}

}  // namespace
}  // namespace talmo::e2e
