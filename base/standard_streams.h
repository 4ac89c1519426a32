#pragma once
// Descriptors 0-2 that a launcher left closed are opened on /dev/null, so that
// nothing the process opens later (the session-bus connection, a web engine's
// socket) takes one of them and receives what is written to standard error.

namespace talmo {

// Idempotent and async-signal-safe. It already runs from the executable's
// pre-initialisers, before any library or static initialiser can open a file.
void open_closed_standard_streams();

}  // namespace talmo
