#pragma once
// The application's own start-up step: register the services, then send the
// `main` web view to the service, trying again while it cannot be reached.

#include <string>

#include "app/app_shell.h"
#include "host/service_load.h"

namespace talmo {

SetupHook make_setup_hook(std::string service_origin, RetryTiming retry = {});

}  // namespace talmo
