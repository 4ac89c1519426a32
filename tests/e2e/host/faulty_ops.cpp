// A test-only command group `faulty` whose commands fail the ways a real
// command might by mistake: a handler that throws on a worker or on the main
// loop, and an answer that cannot be written as JSON.

#include <stdexcept>

#include "plugins/command_group.h"
#include "plugins/core/command_table.h"
#include "tests/e2e/host/host_ops.h"

namespace talmo::testhost {
namespace {

core::Answer throws(CommandContext&, const BridgeRequest&) {
  throw std::runtime_error("out of order");
}

core::Answer not_utf8(CommandContext&, const BridgeRequest&) {
  return json("/tmp/\xff\xfe");
}

const RegisterPlugin faulty_group([] {
  return std::make_shared<CommandGroup>("faulty",
                                        core::serve({{"throw", core::compute(throws)},
                                                     {"throw_on_main", core::on_main(throws)},
                                                     {"not_utf8", core::compute(not_utf8)}}));
});

}  // namespace
}  // namespace talmo::testhost
