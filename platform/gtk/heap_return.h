#pragma once
// A large page request leaves a few hundred MiB of freed heap behind: a 16 MiB
// JSON text becomes about 170 MiB of values, freed in small blocks that the
// allocator keeps. Once large requests pause, that memory goes back to the
// system instead of staying resident for the rest of the session.

#include <cstddef>

namespace talmo::platform::gtk {

// Main thread: a request body of `bytes` was read. A large one (re)starts the
// pause after which freed memory is handed back.
void note_request_read(size_t bytes);

}  // namespace talmo::platform::gtk
