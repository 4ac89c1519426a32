#pragma once
// The application's own start-up step: register the services, then send the
// `main` web view to the service.

#include <string>

#include "app/app_shell.h"

namespace talmo {

SetupHook make_setup_hook(std::string service_origin);

}  // namespace talmo
