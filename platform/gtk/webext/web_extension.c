/* Runs inside every web process. It defines `window.ipc.postMessage` natively
 * in the main frame (frames of other documents, a third party's among them,
 * get no bridge), so the UI process learns the sending frame's URL from the
 * engine itself; a page's script can neither choose nor forge it.
 *
 * Each document gets its own function, and a function only speaks for the
 * document it was made for: a frame's URL changes when it navigates, so a
 * function kept from an earlier document (by a parent page, or by the old
 * document's own late code) would otherwise send with the new document's URL.
 *
 * It also runs the UI process's function calls in the main frame's current
 * document: a user message costs the engine far less than its own call of a
 * script function with arguments, and messages to the page keep their order
 * with its scripts. */

#include <webkit/webkit-web-process-extension.h>

#define TALMO_IPC_MESSAGE "talmo-ipc"
/* Page data: the context of its main frame's current document, held while it
 * is current. The engine would otherwise make a fresh wrapper of that context
 * for every call of the function and drop it after; the garbage of those
 * wrappers set off a collection every hundred or so messages. */
#define TALMO_CURRENT_CONTEXT "talmo-current-context"
/* Sent by the UI process: (function body, argument name, argument). */
#define TALMO_CALL_MESSAGE "talmo-call"
/* Page data: the last called function, compiled in that document. */
#define TALMO_CALLED_FUNCTION "talmo-called-function"

typedef struct {
  char* body;
  char* argument_name;
  JSCValue* function;
} CalledFunction;

static void called_function_free(gpointer data) {
  CalledFunction* called = data;
  g_free(called->body);
  g_free(called->argument_name);
  g_object_unref(called->function);
  g_free(called);
}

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

/* The function with that body and argument in the main frame's current
 * document, compiled once per document; NULL when that document has no
 * context yet or the body does not compile. */
static JSCValue* called_function(WebKitWebPage* page, const char* body, const char* argument_name) {
  JSCContext* context = g_object_get_data(G_OBJECT(page), TALMO_CURRENT_CONTEXT);
  if (!context) return NULL;
  CalledFunction* called = g_object_get_data(G_OBJECT(page), TALMO_CALLED_FUNCTION);
  if (called && g_str_equal(called->body, body) &&
      g_str_equal(called->argument_name, argument_name))
    return called->function;
  g_autofree char* source = g_strdup_printf("(function (%s) {\n%s\n})", argument_name, body);
  JSCValue* function = jsc_context_evaluate(context, source, -1);
  if (!function || jsc_context_get_exception(context) || !jsc_value_is_function(function)) {
    jsc_context_clear_exception(context);
    g_clear_object(&function);
    return NULL;
  }
  called = g_new0(CalledFunction, 1);
  called->body = g_strdup(body);
  called->argument_name = g_strdup(argument_name);
  called->function = function;
  g_object_set_data_full(G_OBJECT(page), TALMO_CALLED_FUNCTION, called, called_function_free);
  return function;
}

static gboolean call_received(WebKitWebPage* page, WebKitUserMessage* message, gpointer unused) {
  (void)unused;
  if (g_strcmp0(webkit_user_message_get_name(message), TALMO_CALL_MESSAGE) != 0) return FALSE;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)"))) return TRUE;
  const char *body = NULL, *argument_name = NULL, *argument = NULL;
  g_variant_get(parameters, "(&s&s&s)", &body, &argument_name, &argument);
  JSCValue* function = called_function(page, body, argument_name);
  if (!function) return TRUE;
  /* As with the engine's own call, what the page's code throws stays in the page. */
  g_autoptr(JSCValue) result =
      jsc_value_function_call(function, G_TYPE_STRING, argument, G_TYPE_NONE);
  jsc_context_clear_exception(jsc_value_get_context(function));
  return TRUE;
}

static void page_created(WebKitWebProcessExtension* extension, WebKitWebPage* page,
                         gpointer unused) {
  (void)extension, (void)unused;
  g_signal_connect(page, "user-message-received", G_CALLBACK(call_received), NULL);
}

static void window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                                  gpointer unused) {
  (void)unused;
  if (!webkit_frame_is_main_frame(frame)) return;
  g_autoptr(JSCContext) context = webkit_frame_get_js_context_for_script_world(frame, world);
  g_object_set_data_full(G_OBJECT(page), TALMO_CURRENT_CONTEXT, g_object_ref(context),
                         g_object_unref);
  g_object_set_data(G_OBJECT(page), TALMO_CALLED_FUNCTION, NULL);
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
  g_signal_connect(extension, "page-created", G_CALLBACK(page_created), NULL);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(window_object_cleared), NULL);
}
