// A builder plugin with a navigation check: with TALMO_TEST_REFUSE_NAVIGATION
// set, it reports every URL it is asked about and refuses those that contain
// that text.

#include <cstdlib>
#include <string>

#include "tests/e2e/host/host_ops.h"

namespace talmo::testhost {
namespace {

class NavigationProbe final : public Plugin {
 public:
  std::string_view name() const override { return "navigation-probe"; }
  bool on_navigation(CommandContext&, const std::string& url) override {
    const char* refuse = std::getenv("TALMO_TEST_REFUSE_NAVIGATION");
    if (!refuse || !*refuse) return true;
    print({{"event", "navigation-check"}, {"url", url}});
    return url.find(refuse) == std::string::npos;
  }
};

const RegisterPlugin navigation_probe([] { return std::make_shared<NavigationProbe>(); });

}  // namespace
}  // namespace talmo::testhost
