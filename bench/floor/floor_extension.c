/* The floor's web-process extension: the engine's own cost of a postMessage
 * shaped as Talmo's bridge must send it. A page script message handler cannot
 * say which frame sent a message, so a shell that must know the sender's URL
 * defines the entry point natively in the web process and forwards each text
 * with the frame's URL as a user message. This is the least code that does
 * that, with none of Talmo's: `window.floorIpc.postMessage(text)` in the main
 * frame sends "floor-post" with (text, frame URL) to the view.
 *
 * The document's context is held while it is current, as the engine's API is
 * best used: otherwise each call wraps the context afresh, and that garbage
 * sets off collections. */

#include <webkit/webkit-web-process-extension.h>

static void post_message(JSCValue* message, gpointer data) {
  WebKitFrame* frame = data;
  WebKitWebPage* page = g_object_get_data(G_OBJECT(frame), "floor-page");
  if (!page || !jsc_value_is_string(message)) return;
  const char* uri = webkit_frame_get_uri(frame);
  char* text = jsc_value_to_string(message);
  WebKitUserMessage* user_message =
      webkit_user_message_new("floor-post", g_variant_new("(ss)", text, uri ? uri : ""));
  webkit_web_page_send_message_to_view(page, user_message, NULL, NULL, NULL);
  g_free(text);
}

static void window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                                  gpointer unused) {
  (void)unused;
  if (!webkit_frame_is_main_frame(frame)) return;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  g_object_set_data_full(G_OBJECT(frame), "floor-context", g_object_ref(context), g_object_unref);
  g_object_set_data_full(G_OBJECT(frame), "floor-page", g_object_ref(page), g_object_unref);
  JSCValue* function = jsc_value_new_function(context, "postMessage", G_CALLBACK(post_message),
                                              g_object_ref(frame), g_object_unref, G_TYPE_NONE, 1,
                                              JSC_TYPE_VALUE);
  JSCValue* ipc = jsc_value_new_object(context, NULL, NULL);
  jsc_value_object_set_property(ipc, "postMessage", function);
  jsc_context_set_value(context, "floorIpc", ipc);
  g_object_unref(ipc);
  g_object_unref(function);
  g_object_unref(context);
}

G_MODULE_EXPORT void webkit_web_process_extension_initialize(WebKitWebProcessExtension* extension) {
  (void)extension;
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(window_object_cleared), NULL);
}
