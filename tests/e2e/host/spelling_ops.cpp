// The engine's spell checking as the main web view has it:
//   {"op": "spell-checking"} -> {"enabled": bool, "languages": [the loaded ones]}
//   {"op": "catch-context-menu"} -> true; the next context menu of the main
//     web view is not shown but kept, and
//   {"op": "caught-context-menu"} -> its items' stock actions by name
//     ("spelling-guess", "copy", ...), or null while none came
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <optional>

#include "host/window_manager.h"
#include "platform/gtk/gtk_window.h"
#include "tests/e2e/host/host_ops.h"

namespace talmo::testhost {
namespace {

WebKitWebView* find_web_view(GtkWidget* widget) {
  if (WEBKIT_IS_WEB_VIEW(widget)) return WEBKIT_WEB_VIEW(widget);
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
       child = gtk_widget_get_next_sibling(child))
    if (WebKitWebView* found = find_web_view(child)) return found;
  return nullptr;
}

WebKitWebView* main_web_view(AppShell& shell) {
  WindowRecord* record = shell.windows().find("main");
  auto* window = record ? dynamic_cast<platform::gtk::WindowGtk*>(&record->window()) : nullptr;
  WebKitWebView* view = window ? find_web_view(GTK_WIDGET(window->native())) : nullptr;
  if (!view) throw std::runtime_error("no main web view");
  return view;
}

const RegisterOp spell_checking("spell-checking", [](AppShell& shell, const json&) -> json {
  WebKitWebContext* context = webkit_web_view_get_context(main_web_view(shell));
  json languages = json::array();
  if (const char* const* loaded = webkit_web_context_get_spell_checking_languages(context))
    for (; *loaded; ++loaded) languages.push_back(*loaded);
  return {{"enabled", bool(webkit_web_context_get_spell_checking_enabled(context))},
          {"languages", languages}};
});

std::optional<json> caught_menu;
gulong menu_handler = 0;

gboolean keep_menu(WebKitWebView* view, WebKitContextMenu* menu, WebKitHitTestResult*, gpointer) {
  json items = json::array();
  // The engine offers no item labels; the stock actions tell guesses apart.
  auto* actions = static_cast<GEnumClass*>(g_type_class_ref(WEBKIT_TYPE_CONTEXT_MENU_ACTION));
  for (GList* i = webkit_context_menu_get_items(menu); i; i = i->next) {
    GEnumValue* action = g_enum_get_value(
        actions, int(webkit_context_menu_item_get_stock_action(WEBKIT_CONTEXT_MENU_ITEM(i->data))));
    items.push_back(action ? action->value_nick : "?");
  }
  g_type_class_unref(actions);
  caught_menu = std::move(items);
  g_signal_handler_disconnect(view, menu_handler);
  menu_handler = 0;
  return TRUE;  // not shown
}

const RegisterOp catch_context_menu("catch-context-menu", [](AppShell& shell, const json&) -> json {
  WebKitWebView* view = main_web_view(shell);
  caught_menu.reset();
  if (!menu_handler)
    menu_handler = g_signal_connect(view, "context-menu", G_CALLBACK(keep_menu), nullptr);
  return true;
});

const RegisterOp caught_context_menu("caught-context-menu", [](AppShell&, const json&) -> json {
  return caught_menu ? *caught_menu : json(nullptr);
});

}  // namespace
}  // namespace talmo::testhost
