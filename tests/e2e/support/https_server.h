#pragma once
// The remote service in tests: an https server on loopback with the test
// certificate, serving pages that tests register.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class SSLServer;
}

namespace talmo::e2e {

struct Page {
  std::string body;
  std::string content_type = "text/html";
  std::vector<std::pair<std::string, std::string>> headers;
  int delay_ms = 0;  // the answer is held back this long (a slow service)
};

class HttpsServer {
 public:
  // Serves on the port of the test service origin.
  static HttpsServer& instance();
  ~HttpsServer();

  void set_page(const std::string& path, Page page);
  // Paths requested so far (GET), in order.
  std::vector<std::string> requests() const;
  void clear_requests();

 private:
  HttpsServer();
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::map<std::string, Page> pages_;
  std::vector<std::string> requests_;
};

// The test service origin, e.g. "https://localhost:47443".
inline constexpr const char* kServiceOrigin = TALMO_TEST_SERVICE_ORIGIN;

}  // namespace talmo::e2e
