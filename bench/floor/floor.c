/* The floor: the least a GTK 4 + WebKitGTK 6.0 program does to show a local
 * page and talk to it, with none of Talmo's code. The benchmark driver runs it
 * beside Talmo so every figure has an engine-only reference.
 *
 * - one window 1200x800 with a web view on floor://localhost/bench.html, served
 *   from FLOOR_PAGE_DIR (the same bench page Talmo's test host serves);
 * - floor://localhost/echo answers a POST with its own body and content type;
 * - floor-ipc://localhost/echo does the same from another origin, answering
 *   with the cross-origin and result headers Talmo's ipc scheme sends: the
 *   engine's own cost of a bridge-shaped request, for the driver's reference;
 * - floor://localhost/blob?size=N&kind=bytes|json serves a body of N bytes;
 * - the script message handler "floor" takes "echo <id> <text>" (answered by
 *   evaluating __floor.reply(id, text)), "stream <size> <count> <kind>" and
 *   "emit <count>" (messages and events pushed by evaluating scripts);
 * - the floor's web-process extension (floor_extension.c) gives the main frame
 *   `window.floorIpc.postMessage(text)`, whose "echo <id> <text>" arrives as a
 *   user message and is answered by calling __floor.reply(id, text) with
 *   arguments: the engine's own cost of a postMessage shaped as Talmo's bridge
 *   must send and answer it, for the driver's reference.
 *
 * Driver protocol: stdout gets {"event":"loaded"} when the first load
 * finishes; stdin takes "<id> <base64 of an async function body>" lines, each
 * answered by {"id":..,"ok":..,"value"|"error":..}, and "quit".
 */
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>
#include <webkit/webkit.h>

#ifndef FLOOR_PAGE_DIR
#error "FLOOR_PAGE_DIR must name the directory holding bench.html"
#endif
#ifndef FLOOR_EXTENSION_DIR
#error "FLOOR_EXTENSION_DIR must name the directory holding the floor's web-process extension"
#endif

/* Sizes in bytes from which stream_messages stops putting the body in the script: 8191 bytes of
   JSON still go inline, 8192 do not. */
enum { kInlineJsonLimit = 8192, kInlineBytesLimit = 1024 };

/* Shared by the callbacks, which mostly get no useful user data: main sets `app`, on_activate sets
   `view` before any callback that uses it is connected to a source. */
static GtkApplication* app;
static WebKitWebView* view;
static gboolean loaded_once;

/* Appends `text` as a JSON string literal (also a valid JS literal). */
static void append_json_string(GString* out, const char* text, gsize length) {
  g_string_append_c(out, '"');
  for (gsize i = 0; i < length; ++i) {
    unsigned char c = (unsigned char)text[i];
    if (c == '"' || c == '\\') {
      g_string_append_c(out, '\\');
      g_string_append_c(out, (char)c);
    } else if (c < 0x20) {
      g_string_append_printf(out, "\\u%04x", c);
    } else if (c == 0xe2 && i + 2 < length && (unsigned char)text[i + 1] == 0x80 &&
               ((unsigned char)text[i + 2] == 0xa8 || (unsigned char)text[i + 2] == 0xa9)) {
      g_string_append_printf(out, "\\u202%c", (unsigned char)text[i + 2] == 0xa8 ? '8' : '9');
      i += 2;
    } else {
      g_string_append_c(out, (char)c);
    }
  }
  g_string_append_c(out, '"');
}

/* The flush matters when stdout is a pipe: it is then fully buffered, and a driver waiting for the
   line would not see it. `line` must hold no line feed of its own, since one line is one message. */
static void print_line(const char* line) {
  fputs(line, stdout);
  fputc('\n', stdout);
  fflush(stdout);
}

/* Fire and forget: without a callback, the script's result and its errors are dropped. The caller
   keeps ownership of `script`, which lets loops refill one buffer. */
static void evaluate(GString* script) {
  webkit_web_view_evaluate_javascript(view, script->str, (gssize)script->len, NULL, NULL, NULL,
                                      NULL, NULL);
}

/* Headers an answer of the floor-ipc scheme carries besides its content type. */
static const char* const kIpcAnswerHeaders[][2] = {
    {"Access-Control-Allow-Origin", "*"},
    {"Access-Control-Expose-Headers", "Shell-Response"},
    {"Shell-Response", "ok"},
};

/* Borrows `body`; the caller still has to release its own reference. The stream and the response
   are released here once the request has been finished, while the response takes over `headers`,
   which is why they are not freed. */
static void respond(WebKitURISchemeRequest* request, GBytes* body, const char* type) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, (gint64)g_bytes_get_size(body));
  webkit_uri_scheme_response_set_content_type(response, type);
  /* Without the header field a page's fetch sees no content type. */
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type);
  if (strcmp(webkit_uri_scheme_request_get_scheme(request), "floor-ipc") == 0) {
    for (gsize i = 0; i < G_N_ELEMENTS(kIpcAnswerHeaders); ++i)
      soup_message_headers_append(headers, kIpcAnswerHeaders[i][0], kIpcAnswerHeaders[i][1]);
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

/* Reads synchronously until the end of the stream. A read error ends the loop just like the end
   does, so the bytes gathered up to then are returned. A request without a body gives empty bytes,
   not NULL. */
static GBytes* read_body(WebKitURISchemeRequest* request) {
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  GByteArray* body = g_byte_array_new();
  if (stream) {
    guint8 chunk[64 * 1024];
    gssize n;
    while ((n = g_input_stream_read(stream, chunk, sizeof chunk, NULL, NULL)) > 0)
      g_byte_array_append(body, chunk, (guint)n);
    g_object_unref(stream);
  }
  return g_byte_array_free_to_bytes(body);
}

static GBytes* make_blob(gsize size, gboolean json) {
  /* g_malloc(0) returns NULL, so an empty blob still allocates one byte. */
  guint8* data = g_malloc(size ? size : 1);
  memset(data, json ? 'x' : 0x5a, size);
  /* The quotes count towards the size: 5 bytes of JSON are "xxx" with its quotes. Below 2 bytes
     there is no room for both, and the body is not valid JSON. */
  if (json && size >= 2) data[0] = data[size - 1] = '"';
  return g_bytes_new_take(data, size);
}

/* Serves from one flat directory: an empty name, one with a further slash or one starting with a
   dot becomes bench.html. "/a.js" reads a.js, while "/sub/a.js" gives the bench page. */
static void serve_file(WebKitURISchemeRequest* request, const char* path) {
  const char* name = path[0] == '/' ? path + 1 : path;
  if (strchr(name, '/') || name[0] == '.' || !*name) name = "bench.html";
  char* file = g_build_filename(FLOOR_PAGE_DIR, name, NULL);
  char* contents = NULL;
  gsize length = 0;
  if (!g_file_get_contents(file, &contents, &length, NULL)) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  } else {
    /* The bytes take over `contents`, so only the file name is left to free below. */
    GBytes* body = g_bytes_new_take(contents, length);
    respond(request, body, g_str_has_suffix(name, ".js") ? "text/javascript" : "text/html");
    g_bytes_unref(body);
  }
  g_free(file);
}

/* Both schemes land here and share the paths; respond adds the extra headers by looking at the
   scheme again. An unrecognised path is treated as a file name. */
static void on_scheme_request(WebKitURISchemeRequest* request, gpointer user_data) {
  (void)user_data;
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (g_strcmp0(path, "/echo") == 0) {
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    /* Borrowed from the request's headers, so it is used before the request is finished and is not
       freed. */
    const char* type = headers ? soup_message_headers_get_one(headers, "Content-Type") : NULL;
    GBytes* body = read_body(request);
    respond(request, body, type ? type : "application/octet-stream");
    g_bytes_unref(body);
  } else if (g_strcmp0(path, "/blob") == 0) {
    GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, NULL);
    GHashTable* query =
        uri && g_uri_get_query(uri)
            ? g_uri_parse_params(g_uri_get_query(uri), -1, "&", G_URI_PARAMS_NONE, NULL)
            : NULL;
    /* `size` points into the query table, which therefore has to outlive its use. A missing or
       non-numeric size counts as 0 and gives an empty body. */
    const char* size = query ? g_hash_table_lookup(query, "size") : NULL;
    gboolean json = query && g_strcmp0(g_hash_table_lookup(query, "kind"), "json") == 0;
    GBytes* body = make_blob(size ? g_ascii_strtoull(size, NULL, 10) : 0, json);
    respond(request, body, json ? "application/json" : "application/octet-stream");
    g_bytes_unref(body);
    if (query) g_hash_table_unref(query);
    if (uri) g_uri_unref(uri);
  } else {
    serve_file(request, path);
  }
}

/* Sends `count` numbered messages and then an end call with the count. The body literal is the
   same for each message, so it is built once and only the index changes. A body too large to go
   inline is replaced by its size and kind, passed to __floor.fetchMessage. */
static void stream_messages(gsize size, guint count, gboolean json) {
  GString* script = g_string_new(NULL);
  gboolean inline_body = size < (json ? kInlineJsonLimit : kInlineBytesLimit);
  GString* literal = g_string_new(NULL);
  if (inline_body && json) {
    /* Two bytes are left for the quotes that append_json_string adds, and 'x' needs no escaping,
       so the literal has exactly `size` bytes from 2 up. Sizes 0 and 1 both give an empty string
       literal. */
    char* text = g_malloc(size >= 2 ? size - 2 : 1);
    memset(text, 'x', size >= 2 ? size - 2 : 0);
    append_json_string(literal, text, size >= 2 ? size - 2 : 0);
    g_free(text);
  } else if (inline_body) {
    g_string_append(literal, "new Uint8Array([");
    /* 90 is 0x5a, the byte make_blob fills binary bodies with. A size of 3 gives new
       Uint8Array([90,90,90]).buffer. */
    for (gsize i = 0; i < size; ++i) g_string_append(literal, i ? ",90" : "90");
    g_string_append(literal, "]).buffer");
  }
  for (guint i = 0; i < count; ++i) {
    g_string_truncate(script, 0);
    if (inline_body)
      g_string_append_printf(script, "__floor.message(%u, %s)", i, literal->str);
    else
      g_string_append_printf(script, "__floor.fetchMessage(%u, %" G_GSIZE_FORMAT ", '%s')", i, size,
                             json ? "json" : "bytes");
    evaluate(script);
  }
  g_string_printf(script, "__floor.end(%u)", count);
  evaluate(script);
  g_string_free(literal, TRUE);
  g_string_free(script, TRUE);
}

/* Tries the commands in turn; text that matches none is ignored without an answer. */
static void on_script_message(WebKitUserContentManager* manager, JSCValue* value,
                              gpointer user_data) {
  (void)manager, (void)user_data;
  char* text = jsc_value_to_string(value);
  GString* script = g_string_new(NULL);
  unsigned long id = 0;
  unsigned long long size = 0;
  unsigned count = 0;
  char kind[8] = "";
  if (g_str_has_prefix(text, "echo ")) {
    char* rest = NULL;
    id = strtoul(text + 5, &rest, 10);
    /* Skips just the one separator, so further spaces belong to the echoed text: "echo 7 hi" gives
       id 7 and "hi". */
    if (rest && *rest == ' ') ++rest;
    g_string_append_printf(script, "__floor.reply(%lu, ", id);
    append_json_string(script, rest ? rest : "", rest ? strlen(rest) : 0);
    g_string_append_c(script, ')');
    /* Three matches are required, so a stream command without its kind does nothing. The width 7
       leaves room in `kind` for the terminating zero. */
    evaluate(script);
  } else if (sscanf(text, "stream %llu %u %7s", &size, &count, kind) == 3) {
    stream_messages((gsize)size, count, strcmp(kind, "json") == 0);
  } else if (sscanf(text, "emit %u", &count) == 1) {
    for (unsigned i = 0; i < count; ++i) {
      g_string_printf(script, "__floor.event({event: 'bench', id: 0, payload: %u})", i);
      evaluate(script);
    }
  }
  g_string_free(script, TRUE);
  g_free(text);
}

/* "floor-post" (text, frame URL) from the extension: an echo answered by a
 * function call with arguments. */
static gboolean on_user_message(WebKitWebView* web_view, WebKitUserMessage* message,
                                gpointer user_data) {
  (void)user_data;
  /* The name is checked before the parameters are unpacked, as the format below fits only this
     message. FALSE leaves other messages to further handlers; TRUE marks this one as handled. */
  if (g_strcmp0(webkit_user_message_get_name(message), "floor-post") != 0) return FALSE;
  const char* text = NULL;
  const char* frame_uri = NULL;
  /* The & in the format borrows both strings from the message's parameters, so neither is freed.
     The frame URL is unpacked because the format must match the whole tuple. */
  g_variant_get(webkit_user_message_get_parameters(message), "(&s&s)", &text, &frame_uri);
  if (g_str_has_prefix(text, "echo ")) {
    char* rest = NULL;
    guint32 id = (guint32)strtoul(text + 5, &rest, 10);
    if (rest && *rest == ' ') ++rest;
    /* Passed as named arguments, the text never becomes part of the script source and needs no
       escaping, unlike the echo in on_script_message. */
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&args, "{sv}", "id", g_variant_new_uint32(id));
    g_variant_builder_add(&args, "{sv}", "text", g_variant_new_string(rest ? rest : ""));
    webkit_web_view_call_async_javascript_function(web_view, "__floor.reply(id, text)", -1,
                                                   g_variant_builder_end(&args), NULL, NULL, NULL,
                                                   NULL, NULL);
  }
  return TRUE;
}

static void on_load_changed(WebKitWebView* web_view, WebKitLoadEvent event, gpointer user_data) {
  (void)web_view, (void)user_data;
  /* Later loads, such as a reload, finish without a second line, so the driver can take the event
     as a one-time start signal. */
  if (event != WEBKIT_LOAD_FINISHED || loaded_once) return;
  loaded_once = TRUE;
  print_line("{\"event\":\"loaded\"}");
}

/* Completes a call started in on_stdin and owns the copied id, freed at the end. Calls run
   asynchronously, so answers may come in another order than the requests; the id is what pairs
   them. */
static void on_evaluated(GObject* source, GAsyncResult* result, gpointer user_data) {
  char* id = user_data;
  GError* error = NULL;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                          result, &error);
  GString* line = g_string_new(NULL);
  /* The id goes out unquoted, exactly as it was read, so the driver must send something that is
     valid JSON, such as a number. Id 3 with the result 42 gives {"id":3,"ok":true,"value":42}. */
  g_string_printf(line, "{\"id\":%s,", id);
  if (value) {
    /* JSON has no undefined, so a function body that returns nothing is answered with null. */
    char* json = jsc_value_is_undefined(value) ? NULL : jsc_value_to_json(value, 0);
    g_string_append_printf(line, "\"ok\":true,\"value\":%s}", json ? json : "null");
    g_free(json);
    g_object_unref(value);
  } else {
    g_string_append(line, "\"ok\":false,\"error\":");
    append_json_string(line, error->message, strlen(error->message));
    g_string_append_c(line, '}');
    g_error_free(error);
  }
  print_line(line->str);
  g_string_free(line, TRUE);
  g_free(id);
}

/* Handles one line per call and stays installed until input ends. The end of stdin quits the
   application as "quit" does, so the program does not outlive a driver that closes the pipe. */
static gboolean on_stdin(GIOChannel* channel, GIOCondition condition, gpointer user_data) {
  (void)user_data;
  char* line = NULL;
  gsize length = 0;
  GIOStatus status = g_io_channel_read_line(channel, &line, &length, NULL, NULL);
  /* A hang-up alone does not stop the program: lines still buffered are handled first, and it
     quits once no line comes back. */
  if (status == G_IO_STATUS_EOF || (condition & (G_IO_HUP | G_IO_ERR) && !line)) {
    g_application_quit(G_APPLICATION(app));
    return G_SOURCE_REMOVE;
  }
  if (!line) return G_SOURCE_CONTINUE;
  g_strchomp(line);
  char* space = strchr(line, ' ');
  if (strcmp(line, "quit") == 0) {
    g_application_quit(G_APPLICATION(app));
  } else if (space) {
    *space = '\0';
    gsize body_length = 0;
    guchar* body = g_base64_decode(space + 1, &body_length);
    /* Decoded data has no terminating zero, which the call below needs because it is given -1 as
       the length. */
    char* script = g_strndup((const char*)body, body_length);
    /* The id is duplicated because `line` is freed on return, long before on_evaluated may run. */
    webkit_web_view_call_async_javascript_function(view, script, -1, NULL, NULL, NULL, NULL,
                                                   on_evaluated, g_strdup(line));
    g_free(script);
    g_free(body);
  }
  g_free(line);
  return G_SOURCE_CONTINUE;
}

/* Order matters here: the extension directory and the schemes are set up before the view exists
   and loads its page, and the signals are connected before the load starts, so that neither the
   first page nor its finish event is missed. */
static void on_activate(GtkApplication* application, gpointer user_data) {
  (void)user_data;
  WebKitWebContext* context = webkit_web_context_get_default();
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_web_context_set_web_process_extensions_directory(context, FLOOR_EXTENSION_DIR);
  /* Registered as Talmo registers its own schemes. */
  static const char* const schemes[] = {"floor", "floor-ipc"};
  for (gsize i = 0; i < G_N_ELEMENTS(schemes); ++i) {
    webkit_web_context_register_uri_scheme(context, schemes[i], on_scheme_request, NULL, NULL);
    webkit_security_manager_register_uri_scheme_as_secure(security, schemes[i]);
    /* Lets a page of another origin fetch from the scheme under the CORS rules, which the
       floor-ipc echo depends on. */
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, schemes[i]);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  /* Connected before the handler is registered, so no message can arrive while nobody listens. */
  g_signal_connect(content, "script-message-received::floor", G_CALLBACK(on_script_message), NULL);
  webkit_user_content_manager_register_script_message_handler(content, "floor", NULL);

  view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                      "user-content-manager", content, NULL));
  /* The view holds its own reference to the content manager. */
  g_object_unref(content);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), NULL);
  g_signal_connect(view, "user-message-received", G_CALLBACK(on_user_message), NULL);

  GtkWidget* window = gtk_application_window_new(application);
  gtk_window_set_title(GTK_WINDOW(window), "Floor");
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(view));
  webkit_web_view_load_uri(view, "floor://localhost/bench.html");
  gtk_window_present(GTK_WINDOW(window));

  /* Descriptor 0 is stdin. The watch keeps the channel alive after this reference is dropped. */
  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(input, G_IO_IN | G_IO_HUP | G_IO_ERR, on_stdin, NULL);
  g_io_channel_unref(input);
}

int main(int argc, char** argv) {
  (void)argc;
  /* The process id makes the application id unique; with a shared id, a second instance would only
     activate the first and exit. The "p" is there because an element of a D-Bus name must not
     start with a digit: process 4321 gives com.talmo.floor.p4321. */
  char* id = g_strdup_printf("com.talmo.floor.p%d", (int)getpid());
  app = gtk_application_new(id, G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect(app, "activate", G_CALLBACK(on_activate), NULL);
  /* Keeps the main loop running even when the window is closed; the program then ends through
     g_application_quit in on_stdin. */
  g_application_hold(G_APPLICATION(app));
  /* An argument count of 1 hides the command line from GApplication, which would otherwise try to
     interpret it. */
  int status = g_application_run(G_APPLICATION(app), 1, argv);
  g_application_release(G_APPLICATION(app));
  g_object_unref(app);
  g_free(id);
  return status;
}
