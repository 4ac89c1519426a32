#pragma once

namespace talmo {

// Builds the application and runs its loop; returns the process exit status.
int run(int argc, char** argv);

}  // namespace talmo
