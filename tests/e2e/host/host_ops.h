#pragma once
// Extension points of the test host: test files add operations that the
// driver can call, and plugins handed to the builder, each from its own file.

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "app/app_shell.h"

namespace talmo::testhost {

using json = nlohmann::json;
// Runs on the main thread; the returned value is the answer's "value". Throw
// std::exception to answer with an error.
using HostOp = std::function<json(AppShell&, const json& command)>;
using PluginFactory = std::function<std::shared_ptr<Plugin>()>;

struct RegisterOp {
  RegisterOp(std::string name, HostOp op);
};
struct RegisterPlugin {
  explicit RegisterPlugin(PluginFactory factory);
};

// Writes one JSON line to standard output (thread-safe).
void print(const json& line);

}  // namespace talmo::testhost
