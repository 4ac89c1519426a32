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
 * Every document of the main frame is named by a random token, announced to
 * the UI process before anything else of that document. Everything sent from
 * here carries the token of the document it comes from (the bridge scheme's
 * requests too), and what the UI process sends for a document (calls and
 * scripts) runs only while that document is the current one: anything still
 * on its way when the page navigates is dropped here, where the switch happens.
 *
 * It runs the UI process's function calls in the main frame's current
 * document: a user message costs the engine far less than its own call of a
 * script function with arguments, and messages to the page keep their order
 * with its scripts.
 *
 * Texts longer than the UI process takes are never converted or sent: a
 * small notice goes in their place. */

#include <string.h>
#include <sys/random.h>
#include <webkit/webkit-web-process-extension.h>

/* To the UI process: (token) when a document starts, (token, text, frame URI)
 * for a posted text, (token) for a posted text over the limit. */
#define TALMO_DOCUMENT_MESSAGE "talmo-document"
#define TALMO_IPC_MESSAGE "talmo-ipc"
#define TALMO_IPC_TOO_LARGE_MESSAGE "talmo-ipc-too-large"
/* From the UI process: (token, function body, argument name, argument) and
 * (token, script). */
#define TALMO_CALL_MESSAGE "talmo-call"
#define TALMO_SCRIPT_MESSAGE "talmo-script"
/* Page data: the main frame's current document. */
#define TALMO_DOCUMENT "talmo-document"

/* Set once from the UI process's initialization data. */
static gsize max_message_bytes = G_MAXSIZE;
static char* labelled_scheme_prefix; /* "<scheme>:", whose requests carry their token */

typedef struct {
  char* body;
  char* argument_name;
  JSCValue* function;
} CalledFunction;

static void called_function_free(CalledFunction* called) {
  if (!called) return;
  g_free(called->body);
  g_free(called->argument_name);
  g_object_unref(called->function);
  g_free(called);
}

/* The main frame's current document. Its context is held while it is current:
 * the engine would otherwise make a fresh wrapper of that context for every
 * call and drop it after; the garbage of those wrappers set off a collection
 * every hundred or so messages. */
typedef struct {
  guint64 token;
  WebKitFrame* frame; /* the main frame */
  JSCContext* context;
  CalledFunction* called; /* the last called function, compiled in this document */
} Document;

static void document_free(gpointer data) {
  Document* document = data;
  called_function_free(document->called);
  g_object_unref(document->frame);
  g_object_unref(document->context);
  g_free(document);
}

/* Random, and never 0 (which names no document). */
static guint64 new_token(void) {
  guint64 token = 0;
  while (token == 0) {
    if (getrandom(&token, sizeof token, 0) != (ssize_t)sizeof token)
      token = ((guint64)g_random_int() << 32) | g_random_int();
  }
  return token;
}

static void send_to_view(WebKitWebPage* page, const char* name, GVariant* parameters) {
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(name, parameters), NULL, NULL,
                                       NULL);
}

/* Makes the document of `context` in the main frame the current one, under a fresh token. */
static Document* start_document(WebKitWebPage* page, WebKitFrame* frame, JSCContext* context) {
  Document* document = g_new0(Document, 1);
  document->token = new_token();
  document->frame = g_object_ref(frame);
  document->context = g_object_ref(context);
  g_object_set_data_full(G_OBJECT(page), TALMO_DOCUMENT, document, document_free);
  /* Before anything the document sends, which the UI process binds to it. */
  send_to_view(page, TALMO_DOCUMENT_MESSAGE, g_variant_new("(t)", document->token));
  return document;
}

/* The main frame's current document; NULL before the first. A document can
 * become current again without its window being cleared (one restored from
 * the back-forward cache): it then starts afresh under a new token, so that
 * nothing meant for its earlier stay, or for the one it replaces, reaches it. */
static Document* current_document(WebKitWebPage* page) {
  Document* document = g_object_get_data(G_OBJECT(page), TALMO_DOCUMENT);
  if (!document) return NULL;
  g_autoptr(JSCContext) context = webkit_frame_get_js_context_for_script_world(
      document->frame, webkit_script_world_get_default());
  if (!context || context == document->context) return document;
  return start_document(page, document->frame, context);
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

/* The text as UTF-8, or NULL when it is longer than the limit. A UTF-16 unit
 * becomes one to three bytes (two units four), so the length alone settles
 * all but the texts near the limit before anything is converted; reading it
 * neither copies nor converts the text. */
static char* text_within_limit(JSCValue* message) {
  g_autoptr(JSCValue) length = jsc_value_object_get_property(message, "length");
  const double units = jsc_value_is_number(length) ? jsc_value_to_double(length) : -1;
  if (units > (double)max_message_bytes) return NULL;
  char* text = jsc_value_to_string(message);
  if ((units < 0 || units * 3 > (double)max_message_bytes) && strlen(text) > max_message_bytes) {
    g_free(text);
    return NULL;
  }
  return text;
}

static void post_message(JSCValue* message, gpointer data) {
  Sender* sender = data;
  if (!sender->page || !jsc_value_is_string(message)) return; /* only texts are carried */
  if (!from_current_document(sender, message)) return;
  const Document* document = current_document(sender->page);
  if (!document) return;
  const guint64 token = document->token;
  char* text = text_within_limit(message);
  if (!text) {
    send_to_view(sender->page, TALMO_IPC_TOO_LARGE_MESSAGE, g_variant_new("(t)", token));
    return;
  }
  const char* uri = webkit_frame_get_uri(sender->frame);
  /* The variant takes the text over: a large one is not copied again. */
  send_to_view(sender->page, TALMO_IPC_MESSAGE,
               g_variant_new("(t@ss)", token, g_variant_new_take_string(text), uri ? uri : ""));
}

/* The function with that body and argument in the document, compiled once
 * per document; NULL when the body does not compile. */
static JSCValue* called_function(Document* document, const char* body, const char* argument_name) {
  CalledFunction* called = document->called;
  if (called && g_str_equal(called->body, body) &&
      g_str_equal(called->argument_name, argument_name))
    return called->function;
  g_autofree char* source = g_strdup_printf("(function (%s) {\n%s\n})", argument_name, body);
  JSCValue* function = jsc_context_evaluate(document->context, source, -1);
  if (!function || jsc_context_get_exception(document->context) ||
      !jsc_value_is_function(function)) {
    jsc_context_clear_exception(document->context);
    g_clear_object(&function);
    return NULL;
  }
  called_function_free(document->called);
  called = g_new0(CalledFunction, 1);
  called->body = g_strdup(body);
  called->argument_name = g_strdup(argument_name);
  called->function = function;
  document->called = called;
  return function;
}

static void run_call(Document* document, GVariant* parameters) {
  const char *body = NULL, *argument_name = NULL, *argument = NULL;
  g_variant_get(parameters, "(t&s&s&s)", NULL, &body, &argument_name, &argument);
  JSCValue* function = called_function(document, body, argument_name);
  if (!function) return;
  /* As with the engine's own call, what the page's code throws stays in the page. */
  g_autoptr(JSCValue) result =
      jsc_value_function_call(function, G_TYPE_STRING, argument, G_TYPE_NONE);
  jsc_context_clear_exception(document->context);
}

static void run_script(Document* document, GVariant* parameters) {
  const char* script = NULL;
  g_variant_get(parameters, "(t&s)", NULL, &script);
  g_autoptr(JSCValue) result = jsc_context_evaluate(document->context, script, -1);
  jsc_context_clear_exception(document->context);
}

static gboolean message_received(WebKitWebPage* page, WebKitUserMessage* message, gpointer unused) {
  (void)unused;
  const char* name = webkit_user_message_get_name(message);
  const gboolean is_call = g_strcmp0(name, TALMO_CALL_MESSAGE) == 0;
  if (!is_call && g_strcmp0(name, TALMO_SCRIPT_MESSAGE) != 0) return FALSE;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  const GVariantType* type = G_VARIANT_TYPE(is_call ? "(tsss)" : "(ts)");
  if (!parameters || !g_variant_is_of_type(parameters, type)) return TRUE;
  guint64 token = 0;
  g_variant_get_child(parameters, 0, "t", &token);
  /* Meant for a document the frame no longer shows (or not yet). */
  Document* document = current_document(page);
  if (!document || document->token != token) return TRUE;
  is_call ? run_call(document, parameters) : run_script(document, parameters);
  return TRUE;
}

/* Requests of the bridge scheme carry their document's token as their whole
 * query, put there after the page has had its say: whatever query the page
 * wrote is replaced, so a page can neither forge nor drop it. The scheme's
 * requests have no header map here (they are not HTTP), hence the query. */
static gboolean send_request(WebKitWebPage* page, WebKitURIRequest* request,
                             WebKitURIResponse* redirected_response, gpointer unused) {
  (void)redirected_response, (void)unused;
  const char* uri = webkit_uri_request_get_uri(request);
  if (!labelled_scheme_prefix || !uri || !g_str_has_prefix(uri, labelled_scheme_prefix))
    return FALSE;
  const size_t end = strcspn(uri, "?#");
  const Document* document = current_document(page);
  g_autofree char* labelled = g_strdup_printf("%.*s?%016" G_GINT64_MODIFIER "x", (int)end, uri,
                                              document ? document->token : (guint64)0);
  webkit_uri_request_set_uri(request, labelled);
  return FALSE;
}

static void page_created(WebKitWebProcessExtension* extension, WebKitWebPage* page,
                         gpointer unused) {
  (void)extension, (void)unused;
  g_signal_connect(page, "user-message-received", G_CALLBACK(message_received), NULL);
  g_signal_connect(page, "send-request", G_CALLBACK(send_request), NULL);
}

static void window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                                  gpointer unused) {
  (void)unused;
  if (!webkit_frame_is_main_frame(frame)) return;
  g_autoptr(JSCContext) context = webkit_frame_get_js_context_for_script_world(frame, world);
  start_document(page, frame, context);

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

/* The UI process's data: (the longest text it takes, the bridge scheme). */
G_MODULE_EXPORT void webkit_web_process_extension_initialize_with_user_data(
    WebKitWebProcessExtension* extension, const GVariant* user_data) {
  GVariant* data = (GVariant*)user_data;
  if (data && g_variant_is_of_type(data, G_VARIANT_TYPE("(ts)"))) {
    guint64 limit = 0;
    const char* scheme = NULL;
    g_variant_get(data, "(t&s)", &limit, &scheme);
    max_message_bytes = (gsize)limit;
    if (*scheme) labelled_scheme_prefix = g_strconcat(scheme, ":", NULL);
  }
  g_signal_connect(extension, "page-created", G_CALLBACK(page_created), NULL);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(window_object_cleared), NULL);
}
