#include "app/run.h"

namespace talmo {
int run(int, char**) { return 0; }
}  // namespace talmo
