// Test-host pieces for load tests: a `load` command group with `echo` that answers
// with its argument (on a worker for odd numbers, so answers from both
// threads interleave), and the host's resident memory.

#include <fstream>
#include <string>

#include "base/worker_pool.h"
#include "tests/e2e/host/host_ops.h"

namespace talmo::testhost {
namespace {

class EchoPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "load"; }
  bool handle(CommandContext&, BridgeRequest& request, const Responder& responder) override {
    if (request.command != "echo") return false;
    const auto* body = std::get_if<JsonBody>(&request.body);
    const json* object = body && body->value().is_object() ? &body->value() : nullptr;
    json value = object ? object->value("value", json()) : json();
    if (value.is_number_integer() && value.get<int64_t>() % 2) {
      spawn([responder, value] { responder.respond(BridgeResponse::ok(value)); });
    } else {
      responder.respond(BridgeResponse::ok(value));
    }
    return true;
  }
};

// VmRSS of this process in KiB.
json resident_kib(AppShell&, const json&) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6));
  throw std::runtime_error("no VmRSS");
}

const RegisterPlugin echo_plugin([] { return std::make_shared<EchoPlugin>(); });
const RegisterOp rss_op("rss", resident_kib);

}  // namespace
}  // namespace talmo::testhost
