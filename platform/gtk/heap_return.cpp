#include "platform/gtk/heap_return.h"

#include <glib.h>
#include <malloc.h>

namespace talmo::platform::gtk {
namespace {

constexpr size_t kLargeRequest = size_t{1} << 20;
// Long enough that a burst of large requests reuses what the last one freed.
constexpr guint kPauseSeconds = 5;

guint pending = 0;  // main thread only

gboolean hand_back_freed_memory(gpointer) {
  pending = 0;
  // Walking the heap and releasing its free pages takes a while after a large
  // burst; the main loop does not wait for it.
  g_thread_unref(g_thread_new(
      "talmo-heap-trim",
      [](gpointer) -> gpointer {
        malloc_trim(0);
        return nullptr;
      },
      nullptr));
  return G_SOURCE_REMOVE;
}

}  // namespace

void note_request_read(size_t bytes) {
  if (bytes < kLargeRequest) return;
  if (pending) g_source_remove(pending);
  pending = g_timeout_add_seconds(kPauseSeconds, hand_back_freed_memory, nullptr);
}

}  // namespace talmo::platform::gtk
