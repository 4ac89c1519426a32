// Menu operations of the test host. They look at the real GTK widgets (what a
// user sees), not at the model the shell handed over.
//   {"op": "menubar"}     -> [{"label", "items": ["About Talmo", "----", "Services >", ...]}]
//                            labels as shown; items show " [x]"/" [ ]" (check items),
//                            " <accel>" and " (greyed)" where they apply, bar labels " (greyed)"
//   {"op": "choose", "path": ["Talmo", "About Talmo"]}  clicks that row of the bar's menu
//   {"op": "toplevels"}   -> [{"title", "visible", "about": {"name", "version"}?}]
//   {"op": "xid"}         -> the X11 window id of the main window
//   {"op": "activate", "action", "target"?}  activates talmo.<action> as a menu item would
//   {"op": "add-custom-item", "label", "accel"?} -> id of a new item in a "Tools" menu
#include "host/accelerator.h"
#include "host/platform_menu.h"
#include "tests/e2e/host/host_ops.h"

// After the shell's headers: Xlib's global `Window` would shadow the platform's.
#include <gdk/x11/gdkx.h>
#include <gtk/gtk.h>

namespace talmo::testhost {
namespace {

std::string text_of(GObject* object, const char* property) {
  char* value = nullptr;
  g_object_get(object, property, &value, nullptr);
  std::string text = value ? value : "";
  g_free(value);
  return text;
}

// The text a widget's first label shows (mnemonic marks are not shown).
std::string shown_text(GtkWidget* widget) {
  if (GTK_IS_LABEL(widget)) return gtk_label_get_text(GTK_LABEL(widget));
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c))
    if (!GTK_IS_POPOVER(c))
      if (std::string text = shown_text(c); !text.empty()) return text;
  return "";
}

// A row's role ("normal", "check", "radio", ...): GtkModelButton's role enum is not public.
std::string role_of(GtkWidget* row) {
  int role = 0;
  g_object_get(row, "role", &role, nullptr);
  GParamSpec* spec = g_object_class_find_property(G_OBJECT_GET_CLASS(row), "role");
  auto* roles = static_cast<GEnumClass*>(g_type_class_ref(spec->value_type));
  GEnumValue* value = g_enum_get_value(roles, role);
  std::string nick = value ? value->value_nick : "";
  g_type_class_unref(roles);
  return nick;
}

bool is_row(GtkWidget* widget) {
  return std::string(G_OBJECT_TYPE_NAME(widget)) == "GtkModelButton";
}

// The rows of one popover menu in order; nested submenus are listed, not opened.
void rows(GtkWidget* widget, json& out) {
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c)) {
    if (!gtk_widget_get_visible(c)) continue;
    if (GTK_IS_SEPARATOR(c)) {
      out.push_back("----");
      continue;
    }
    if (is_row(c)) {
      std::string line = shown_text(c);
      gboolean active = FALSE;
      g_object_get(c, "active", &active, nullptr);
      if (role_of(c) == "check") line += active ? " [x]" : " [ ]";
      // A submenu row carries its own popover.
      for (GtkWidget* k = gtk_widget_get_first_child(c); k; k = gtk_widget_get_next_sibling(k))
        if (GTK_IS_POPOVER(k)) line += " >";
      if (std::string accel = text_of(G_OBJECT(c), "accel"); !accel.empty()) line += " " + accel;
      if (!gtk_widget_is_sensitive(c)) line += " (greyed)";
      out.push_back(line);
      continue;
    }
    if (!GTK_IS_POPOVER(c)) rows(c, out);
  }
}

GtkWidget* find_menubar(GtkWidget* widget) {
  if (GTK_IS_POPOVER_MENU_BAR(widget)) return widget;
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c))
    if (GtkWidget* found = find_menubar(c)) return found;
  return nullptr;
}

GtkWindow* main_window() {
  for (GList* w = gtk_application_get_windows(GTK_APPLICATION(g_application_get_default())); w;
       w = w->next)
    return GTK_WINDOW(w->data);
  throw std::runtime_error("no application window");
}

json menubar(AppShell&, const json&) {
  GtkWidget* bar = find_menubar(GTK_WIDGET(main_window()));
  if (!bar) throw std::runtime_error("no menu bar");
  json out = json::array();
  for (GtkWidget* item = gtk_widget_get_first_child(bar); item;
       item = gtk_widget_get_next_sibling(item)) {
    json entry = {{"label", ""}, {"items", json::array()}};
    for (GtkWidget* c = gtk_widget_get_first_child(item); c; c = gtk_widget_get_next_sibling(c)) {
      if (GTK_IS_LABEL(c))
        entry["label"] = std::string(gtk_label_get_text(GTK_LABEL(c))) +
                         (gtk_widget_is_sensitive(item) ? "" : " (greyed)");
      if (GTK_IS_POPOVER(c)) rows(c, entry["items"]);
    }
    if (gtk_widget_get_visible(item)) out.push_back(entry);
  }
  return out;
}

json toplevels(AppShell&, const json&) {
  json out = json::array();
  GListModel* list = gtk_window_get_toplevels();
  for (guint i = 0; i < g_list_model_get_n_items(list); ++i) {
    auto* window = static_cast<GtkWindow*>(g_list_model_get_item(list, i));
    const char* title = gtk_window_get_title(window);
    json entry = {{"title", title ? title : ""},
                  {"visible", bool(gtk_widget_get_visible(GTK_WIDGET(window)))}};
    if (GTK_IS_ABOUT_DIALOG(window)) {
      auto* about = GTK_ABOUT_DIALOG(window);
      const char* name = gtk_about_dialog_get_program_name(about);
      const char* version = gtk_about_dialog_get_version(about);
      entry["about"] = {{"name", name ? name : ""}, {"version", version ? version : ""}};
    }
    out.push_back(entry);
    g_object_unref(window);
  }
  return out;
}

json xid(AppShell&, const json&) {
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(main_window()));
  if (!surface || !GDK_IS_X11_SURFACE(surface)) throw std::runtime_error("not an X11 window");
  return uint64_t(gdk_x11_surface_get_xid(surface));
}

json activate(AppShell&, const json& command) {
  std::string action = "talmo." + command.at("action").get<std::string>();
  GVariant* target = command.contains("target")
                         ? g_variant_new_string(command["target"].get<std::string>().c_str())
                         : nullptr;
  gtk_widget_activate_action_variant(GTK_WIDGET(main_window()), action.c_str(), target);
  return nullptr;
}

GtkWidget* find_row(GtkWidget* widget, const std::string& text) {
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c)) {
    if (is_row(c) && shown_text(c) == text) return c;
    if (!GTK_IS_POPOVER(c) && !is_row(c))
      if (GtkWidget* found = find_row(c, text)) return found;
  }
  return nullptr;
}

// Clicks a row of one of the bar's menus, as a user would once it is open.
json choose(AppShell&, const json& command) {
  const json& path = command.at("path");
  GtkWidget* bar = find_menubar(GTK_WIDGET(main_window()));
  if (!bar || path.size() != 2) throw std::runtime_error("no menu bar, or not a [menu, row] path");
  for (GtkWidget* item = gtk_widget_get_first_child(bar); item;
       item = gtk_widget_get_next_sibling(item)) {
    if (shown_text(item) != path[0].get<std::string>()) continue;
    for (GtkWidget* c = gtk_widget_get_first_child(item); c; c = gtk_widget_get_next_sibling(c))
      if (GTK_IS_POPOVER(c))
        if (GtkWidget* row = find_row(c, path[1])) {
          if (!gtk_widget_is_sensitive(row)) throw std::runtime_error("the row is greyed out");
          g_signal_emit_by_name(row, "clicked");
          return nullptr;
        }
  }
  throw std::runtime_error("no such menu row");
}

json add_custom_item(AppShell& shell, const json& command) {
  std::optional<Shortcut> shortcut;
  if (command.contains("accel")) {
    auto parsed = parse_accelerator(command["accel"].get<std::string>());
    if (!parsed) throw std::runtime_error(parsed.error().message);
    shortcut = *parsed;
  }
  auto tools = MenuItem::submenu("Tools");
  auto item = MenuItem::normal(command.at("label"), true, shortcut);
  if (!tools->children().append(item) || !shell.menu().append(tools))
    throw std::runtime_error("menu refused the item");
  shell.platform().set_menu(to_platform_menu(shell.menu()), shell);
  return item->id();
}

const RegisterOp ops[] = {{"menubar", menubar}, {"toplevels", toplevels},
                          {"xid", xid},         {"activate", activate},
                          {"choose", choose},   {"add-custom-item", add_custom_item}};

}  // namespace
}  // namespace talmo::testhost
