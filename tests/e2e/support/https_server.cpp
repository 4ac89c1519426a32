/*
 * Serves the pages tests register over HTTPS on loopback, from one instance shared by the whole
 * test process. The first instance() call binds the port and starts the listening thread. Requests
 * are handled on the server's threads, so mutex_ guards pages_ and requests_. Both outlive a
 * single test; clear_requests() starts a new count.
 */
#include "tests/e2e/support/https_server.h"

#include <httplib.h>
#include <sys/socket.h>

#include <chrono>
#include <stdexcept>

namespace talmo::e2e {
namespace {

int port_of(const std::string& origin) {
  return std::stoi(origin.substr(origin.rfind(':') + 1));
}

}  // namespace

HttpsServer& HttpsServer::instance() {
  static HttpsServer server;
  return server;
}

HttpsServer::HttpsServer()
    : server_(std::make_unique<httplib::SSLServer>(TALMO_TEST_CERT_FILE, TALMO_TEST_KEY_FILE)) {
  server_->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
    Page page{"<!DOCTYPE html><title>service</title><p>service root</p>", "text/html", {}};
    {
      std::lock_guard lock(mutex_);
      // Recorded before the lookup, so paths answered with 404 are listed too.
      requests_.push_back(request.path);
      if (auto it = pages_.find(request.path); it != pages_.end())
        page = it->second;
      else if (request.path != "/")
        return void(response.status = 404);
    }
    // Sleeps on a copy of the page with the lock released, so a slow page doesn't hold up other
    // requests or set_page().
    if (page.delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(page.delay_ms));
    for (const auto& [k, v] : page.headers) response.set_header(k, v);
    response.set_content(page.body, page.content_type.c_str());
  });
  // The port is fixed at build time, and httplib would share it with another
  // test run's server (SO_REUSEPORT), which would then get half our requests.
  // Bind it alone instead, and wait while another run holds it.
  server_->set_socket_options([](int socket) {
    int yes = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!server_->bind_to_port("127.0.0.1", port_of(kServiceOrigin))) {
    if (std::chrono::steady_clock::now() > deadline)
      throw std::runtime_error("cannot listen on the test service port");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  thread_ = std::thread([this] { server_->listen_after_bind(); });
}

HttpsServer::~HttpsServer() {
  // Makes listen_after_bind() return; without it the join would never end.
  server_->stop();
  thread_.join();
}

void HttpsServer::set_page(const std::string& path, Page page) {
  std::lock_guard lock(mutex_);
  pages_[path] = std::move(page);
}

std::vector<std::string> HttpsServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void HttpsServer::clear_requests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

}  // namespace talmo::e2e
