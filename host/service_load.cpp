#include "host/service_load.h"

#include <algorithm>

#include "base/url.h"
#include "config/app_scheme.h"
#include "host/webview_origin.h"

namespace talmo {
namespace {

// The fallback page in its waiting state (dummy-dist/index.html reads the query).
std::string waiting_page_url() {
  std::string url(kAppOrigin);
  url += "/?waiting";
  return url;
}

bool is_app_local(const std::string& url) {
  auto parsed = Url::parse(url);
  return parsed && webview_origin_of(*parsed) == kAppOrigin;
}

}  // namespace

ServiceLoad::ServiceLoad(platform::App& app, platform::WebView& view, std::string url,
                         RetryTiming timing)
    : app_(app), view_(view), url_(std::move(url)), timing_(timing), pause_(timing.first) {}

void ServiceLoad::start() {
  view_.navigate(url_);
}

void ServiceLoad::on_document_committed(const std::string& url) {
  if (done_) return;
  if (!is_app_local(url)) {
    done_ = true;
    retry_.reset();
    return;
  }
  showing_waiting_page_ = url == waiting_page_url();
  // The waiting page is up: only now wait, so a short pause cannot cut its load off.
  if (showing_waiting_page_) schedule_retry();
}

void ServiceLoad::on_load_failed(const std::string& url) {
  if (done_ || is_app_local(url)) return;
  // The view keeps what it showed; at start that is nothing or the plain fallback.
  if (!showing_waiting_page_) return view_.navigate(waiting_page_url());
  schedule_retry();
}

void ServiceLoad::on_network_changed(bool available) {
  // Only between tries: a load in flight is left to finish or fail.
  if (done_ || !available || !retry_) return;
  pause_ = timing_.first;
  try_now();
}

void ServiceLoad::schedule_retry() {
  retry_ = app_.start_timer(pause_, [this] { try_now(); });
  pause_ = std::min(pause_ * 2, timing_.longest);
}

void ServiceLoad::try_now() {
  retry_.reset();
  view_.navigate(url_);
}

}  // namespace talmo
