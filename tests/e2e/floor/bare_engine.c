/* The engine as it comes: one GTK 4 window holding one WebKitGTK 6.0 web view
 * with the engine's defaults (no website policies, no drop handling, nothing
 * that follows the desktop beyond what the engine does itself). Tests hold
 * Talmo's set-up against it where the engine's own behaviour is the reference.
 *
 * It shows the page given as its argument (the test's https service, whose
 * certificate it does not check) in a 600 × 400 window, prints the line
 * "loaded" once the first load has finished, then reads scripts from standard
 * input, one per line, each the body of an async function. Each is run in the
 * page and answered by one line: the JSON text of its value, or null when the
 * script failed or gave undefined. It ends when its input closes. */
#include <gio/gunixinputstream.h>
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>
#include <webkit/webkit.h>

static const char* page_url;
static WebKitWebView* view;
static GDataInputStream* input;
static GtkApplication* app;

static void answer(const char* line) {
  printf("%s\n", line);
  fflush(stdout);
}

static void read_next_script(void);

static void on_script_done(GObject* source, GAsyncResult* result, gpointer user_data) {
  (void)user_data;
  GError* error = NULL;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                          result, &error);
  if (!value) {
    fprintf(stderr, "script failed: %s\n", error ? error->message : "?");
    g_clear_error(&error);
    answer("null");
  } else {
    char* json = jsc_value_is_undefined(value) ? NULL : jsc_value_to_json(value, 0);
    answer(json ? json : "null");
    g_free(json);
    g_object_unref(value);
  }
  read_next_script();
}

static void on_line(GObject* source, GAsyncResult* result, gpointer user_data) {
  (void)user_data;
  gsize length = 0;
  char* line =
      g_data_input_stream_read_line_finish_utf8(G_DATA_INPUT_STREAM(source), result, &length, NULL);
  if (!line) {
    g_application_quit(G_APPLICATION(app));
    return;
  }
  webkit_web_view_call_async_javascript_function(view, line, (gssize)length, NULL, NULL, NULL, NULL,
                                                 on_script_done, NULL);
  g_free(line);
}

static void read_next_script(void) {
  g_data_input_stream_read_line_async(input, G_PRIORITY_DEFAULT, NULL, on_line, NULL);
}

static void on_load_changed(WebKitWebView* web_view, WebKitLoadEvent event, gpointer user_data) {
  (void)web_view, (void)user_data;
  static gboolean loaded;
  if (event != WEBKIT_LOAD_FINISHED || loaded) return;
  loaded = TRUE;
  answer("loaded");
  read_next_script();
}

static void on_activate(GtkApplication* application, gpointer user_data) {
  (void)user_data;
  webkit_network_session_set_tls_errors_policy(webkit_network_session_get_default(),
                                               WEBKIT_TLS_ERRORS_POLICY_IGNORE);
  view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), NULL);
  GtkWidget* window = gtk_application_window_new(application);
  gtk_window_set_title(GTK_WINDOW(window), "bare engine");
  gtk_window_set_default_size(GTK_WINDOW(window), 600, 400);
  gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(view));
  webkit_web_view_load_uri(view, page_url);
  gtk_window_present(GTK_WINDOW(window));
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s <page url>\n", argv[0]);
    return 2;
  }
  page_url = argv[1];
  GInputStream* in = g_unix_input_stream_new(STDIN_FILENO, FALSE);
  input = g_data_input_stream_new(in);
  g_object_unref(in);
  char* id = g_strdup_printf("com.talmo.bareengine.p%d", (int)getpid());
  app = gtk_application_new(id, G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(on_activate), NULL);
  int status = g_application_run(G_APPLICATION(app), 1, argv);
  g_object_unref(app);
  g_object_unref(input);
  g_free(id);
  return status;
}
