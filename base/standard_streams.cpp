#include "base/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace talmo {

void open_closed_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is `fd` itself, as the ones below are open.
    int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened > fd) dup2(opened, fd), close(opened);
  }
}

namespace {

void open_before_initialisers(int, char**, char**) {
  open_closed_standard_streams();
}

// Pre-initialisers of an executable run before those of every shared library
// (GLib's, the engine's) and before static constructors. The entry comes with
// this object into each executable that calls open_closed_standard_streams().
using PreInitialiser = void (*)(int, char**, char**);
[[gnu::section(".preinit_array"), gnu::used]] PreInitialiser open_first = open_before_initialisers;

}  // namespace

}  // namespace talmo
