/* Runs inside every web process. It defines `window.ipc.postMessage` natively
 * in the main frame (frames of other documents, a third party's among them,
 * get no bridge), so the UI process learns the sending frame's URL from the
 * engine itself; a page's script can neither choose nor forge it.
 *
 * Each document gets its own function, and a function only speaks for the
 * document it was made for: a frame's URL changes when it navigates, so a
 * function kept from an earlier document (by a parent page, or by the old
 * document's own late code) would otherwise send with the new document's URL. */

#include <webkit/webkit-web-process-extension.h>

#define TALMO_IPC_MESSAGE "talmo-ipc"
/* Frame data: the current document's context, held while it is current. The
 * engine would otherwise make a fresh wrapper of that context for every call
 * of the function and drop it after; the garbage of those wrappers set off a
 * collection every hundred or so messages. */
#define TALMO_CURRENT_CONTEXT "talmo-current-context"

typedef struct {
  WebKitWebPage* page;      /* weak: pages outlive their frames' globals */
  WebKitFrame* frame;       /* strong until the function is collected */
  WebKitScriptWorld* world; /* the default world, which lives for the process */
} Sender;

static void sender_free(gpointer data) {
  Sender* sender = data;
  g_clear_weak_pointer(&sender->page);
  g_object_unref(sender->frame);
  g_free(sender);
}

/* The message value lives in the context of the function's own document; the
 * frame's current context is its current document's. */
static gboolean from_current_document(const Sender* sender, JSCValue* message) {
  g_autoptr(JSCContext) current =
      webkit_frame_get_js_context_for_script_world(sender->frame, sender->world);
  return current && current == jsc_value_get_context(message);
}

static void post_message(JSCValue* message, gpointer data) {
  Sender* sender = data;
  if (!sender->page || !jsc_value_is_string(message)) return; /* only texts are carried */
  if (!from_current_document(sender, message)) return;
  const char* uri = webkit_frame_get_uri(sender->frame);
  g_autofree char* text = jsc_value_to_string(message);
  WebKitUserMessage* user_message =
      webkit_user_message_new(TALMO_IPC_MESSAGE, g_variant_new("(ss)", text, uri ? uri : ""));
  webkit_web_page_send_message_to_view(sender->page, user_message, NULL, NULL, NULL);
}

static void window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                                  gpointer unused) {
  (void)unused;
  if (!webkit_frame_is_main_frame(frame)) return;
  g_autoptr(JSCContext) context = webkit_frame_get_js_context_for_script_world(frame, world);
  g_object_set_data_full(G_OBJECT(frame), TALMO_CURRENT_CONTEXT, g_object_ref(context),
                         g_object_unref);
  Sender* sender = g_new0(Sender, 1);
  g_set_weak_pointer(&sender->page, page);
  sender->frame = g_object_ref(frame);
  sender->world = world;

  g_autoptr(JSCValue) function =
      jsc_value_new_function(context, "postMessage", G_CALLBACK(post_message), sender, sender_free,
                             G_TYPE_NONE, 1, JSC_TYPE_VALUE);
  g_autoptr(JSCValue) ipc = jsc_value_new_object(context, NULL, NULL);
  jsc_value_object_define_property_data(ipc, "postMessage", 0, function);
  g_autoptr(JSCValue) object_ctor = jsc_context_get_value(context, "Object");
  g_autoptr(JSCValue) frozen =
      jsc_value_object_invoke_method(object_ctor, "freeze", JSC_TYPE_VALUE, ipc, G_TYPE_NONE);
  g_autoptr(JSCValue) global = jsc_context_get_global_object(context);
  /* Read-only, permanent and not enumerable: a page can neither swap in its own
   * entry point nor find it by listing the window's members. */
  jsc_value_object_define_property_data(global, "ipc", 0, ipc);
}

G_MODULE_EXPORT void webkit_web_process_extension_initialize(WebKitWebProcessExtension* extension) {
  (void)extension;
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(window_object_cleared), NULL);
}
