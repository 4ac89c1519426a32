/* The floor for hostile input: the least a GTK 4 + WebKitGTK 6.0 program does
 * when a page floods it, with none of Talmo's code. It shows the page given as
 * its argument (the test's https service, whose certificate it does not
 * check), reads no `ipc` scheme request's body and ends each request at once
 * as a failed load (as a dropped request is ended), and ignores every script
 * message.
 *
 * When the page has loaded it notes its resident memory and calls the page's
 * startFlood(); once it has received `expected` scheme requests and script
 * messages (the second argument, default 3 each) it prints
 * {"rss_kib":<before the flood>,"hwm_kib":<peak>} and exits. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <webkit/webkit.h>

static GtkApplication* app;
static const char* page_url;
static int expected = 3;
static int requests, messages;
static long rss_before_kib;

static long status_kib(const char* field) {
  FILE* status = fopen("/proc/self/status", "r");
  char line[256];
  long value = -1;
  size_t length = strlen(field);
  while (status && fgets(line, sizeof line, status))
    if (strncmp(line, field, length) == 0) value = atol(line + length);
  if (status) fclose(status);
  return value;
}

static void finish_when_all_arrived(void) {
  if (requests < expected || messages < expected) return;
  printf("{\"rss_kib\":%ld,\"hwm_kib\":%ld}\n", rss_before_kib, status_kib("VmHWM:"));
  fflush(stdout);
  _exit(0); /* a teardown would only be slow */
}

static void on_scheme_request(WebKitURISchemeRequest* request, gpointer user_data) {
  (void)user_data;
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "request dropped");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
  ++requests;
  finish_when_all_arrived();
}

static void on_script_message(WebKitUserContentManager* manager, JSCValue* value,
                              gpointer user_data) {
  (void)manager, (void)value, (void)user_data;
  ++messages;
  finish_when_all_arrived();
}

/* A page without startFlood (not the test's page) ends the run at once. */
static void on_flood_started(GObject* view, GAsyncResult* result, gpointer user_data) {
  (void)user_data;
  GError* error = NULL;
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value) {
    g_object_unref(value);
    return;
  }
  printf("{\"error\":\"startFlood failed\"}\n");
  fflush(stdout);
  _exit(1);
}

static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer user_data) {
  (void)user_data;
  if (event != WEBKIT_LOAD_FINISHED || rss_before_kib) return;
  rss_before_kib = status_kib("VmRSS:");
  webkit_web_view_evaluate_javascript(view, "startFlood(); true", -1, NULL, NULL, NULL,
                                      on_flood_started, NULL);
}

static void on_activate(GtkApplication* application, gpointer user_data) {
  (void)user_data;
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "ipc", on_scheme_request, NULL, NULL);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "ipc");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "ipc");
  webkit_network_session_set_tls_errors_policy(webkit_network_session_get_default(),
                                               WEBKIT_TLS_ERRORS_POLICY_IGNORE);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::ipc", G_CALLBACK(on_script_message), NULL);
  webkit_user_content_manager_register_script_message_handler(content, "ipc", NULL);
  WebKitWebView* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                     "user-content-manager", content, NULL));
  g_object_unref(content);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), NULL);

  GtkWidget* window = gtk_application_window_new(application);
  gtk_window_set_default_size(GTK_WINDOW(window), 600, 400);
  gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(view));
  webkit_web_view_load_uri(view, page_url);
  gtk_window_present(GTK_WINDOW(window));
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s <page url> [expected count]\n", argv[0]);
    return 2;
  }
  page_url = argv[1];
  if (argc > 2) expected = atoi(argv[2]);
  char* id = g_strdup_printf("com.talmo.hostilefloor.p%d", (int)getpid());
  app = gtk_application_new(id, G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(on_activate), NULL);
  int status = g_application_run(G_APPLICATION(app), 1, argv);
  g_object_unref(app);
  g_free(id);
  return status;
}
