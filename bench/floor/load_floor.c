/* The user's-path floor: the least a GTK 4 + WebKitGTK 6.0 program does to
 * show a web site, with none of Talmo's code. The user's-path benchmark
 * launches it beside the shipped executable on the same https URL.
 *
 *   load-floor <url>
 *
 * - one window 1200x800 with one web view on <url>, in a persistent network
 *   session under $XDG_DATA_HOME/<id> and $XDG_CACHE_HOME/<id> with cookies on
 *   disk, as an application that keeps its logins must have;
 * - one instance per session bus, under the id $FLOOR_APP_ID (default
 *   com.talmo.floor.load): a second launch hands over to the first and exits;
 * - on stderr "floor-trace <ms> <milestone>" for the web view's creation and
 *   the load's start (asked, and taken by the engine, which launches its web
 *   process meanwhile), in milliseconds of CLOCK_MONOTONIC, so that the
 *   driver can set them beside Talmo's own trace.
 *
 * SIGTERM ends it.
 */
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <stdio.h>
#include <time.h>
#include <webkit/webkit.h>

static const char* url;
static gboolean shown;

static void trace(const char* milestone) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  fprintf(stderr, "floor-trace %.3f %s\n", (double)now.tv_sec * 1e3 + (double)now.tv_nsec / 1e6,
          milestone);
}

static void trace_url(const char* milestone, const char* about) {
  char* text = g_strdup_printf("%s %s", milestone, about);
  trace(text);
  g_free(text);
}

static WebKitNetworkSession* persistent_session(const char* id) {
  char* data = g_build_filename(g_get_user_data_dir(), id, NULL);
  char* cache = g_build_filename(g_get_user_cache_dir(), id, NULL);
  char* cookies = g_build_filename(data, "cookies.sqlite", NULL);
  WebKitNetworkSession* session = webkit_network_session_new(data, cache);
  webkit_cookie_manager_set_persistent_storage(webkit_network_session_get_cookie_manager(session),
                                               cookies, WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  g_free(cookies);
  g_free(cache);
  g_free(data);
  return session;
}

static void on_activate(GtkApplication* app, gpointer user_data) {
  (void)user_data;
  /* A second launch activates the first: it shows what it has. */
  if (shown) {
    GtkWindow* window = gtk_application_get_active_window(app);
    if (window) gtk_window_present(window);
    return;
  }
  shown = TRUE;
  WebKitNetworkSession* session =
      persistent_session(g_application_get_application_id(G_APPLICATION(app)));
  WebKitWebView* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session, NULL));
  g_object_unref(session);
  trace("web view created");

  GtkWidget* window = gtk_application_window_new(app);
  gtk_window_set_title(GTK_WINDOW(window), "Floor");
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(view));
  trace_url("load", url);
  webkit_web_view_load_uri(view, url);
  trace_url("started", url);
  gtk_window_present(GTK_WINDOW(window));
}

static gboolean on_terminate(gpointer app) {
  g_application_quit(G_APPLICATION(app));
  return G_SOURCE_REMOVE;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s <url>\n", argv[0]);
    return 2;
  }
  url = argv[1];
  const char* id = g_getenv("FLOOR_APP_ID");
  GtkApplication* app =
      gtk_application_new(id && *id ? id : "com.talmo.floor.load", G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect(app, "activate", G_CALLBACK(on_activate), NULL);
  g_unix_signal_add(SIGTERM, on_terminate, app);
  /* The URL is ours, not GApplication's to open as a file. */
  int status = g_application_run(G_APPLICATION(app), 1, argv);
  g_object_unref(app);
  return status;
}
