#pragma once
// Start-up milestones with their time, written to stderr when TALMO_TRACE=1:
// shows what runs before the first page and in which order.

#include <string_view>

namespace talmo {

bool tracing();
// "talmo-trace <ms since the process started> <milestone>"; nothing unless tracing.
void trace(std::string_view milestone);

}  // namespace talmo
