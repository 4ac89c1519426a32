// Test host operations for the core command groups: what the window's menu
// bar really shows, read from GTK's own menu model.
#include <gtk/gtk.h>

#include "host/window_manager.h"
#include "platform/gtk/gtk_window.h"
#include "tests/e2e/host/host_ops.h"

namespace talmo::testhost {
namespace {

// Labels, with submenus as {"label": ..., "items": [...]}; sections are flattened.
json describe(GMenuModel* model) {
  json out = json::array();
  for (int i = 0; i < g_menu_model_get_n_items(model); ++i) {
    if (GMenuModel* section = g_menu_model_get_item_link(model, i, G_MENU_LINK_SECTION)) {
      for (auto& item : describe(section)) out.push_back(item);
      g_object_unref(section);
      continue;
    }
    char* label = nullptr;
    g_menu_model_get_item_attribute(model, i, G_MENU_ATTRIBUTE_LABEL, "s", &label);
    std::string text = label ? label : "";
    g_free(label);
    if (GMenuModel* sub = g_menu_model_get_item_link(model, i, G_MENU_LINK_SUBMENU)) {
      out.push_back({{"label", text}, {"items", describe(sub)}});
      g_object_unref(sub);
    } else {
      out.push_back(text);
    }
  }
  return out;
}

RegisterOp menubar("menubar-tree", [](AppShell& shell, const json& command) -> json {
  WindowRecord* record = shell.windows().find(command.value("label", "main"));
  if (!record) throw std::runtime_error("no such window");
  auto* window = dynamic_cast<platform::gtk::WindowGtk*>(&record->window());
  if (!window) throw std::runtime_error("not a GTK window");
  GMenuModel* model = window->menubar_model();
  return model ? describe(model) : json(nullptr);
});

}  // namespace
}  // namespace talmo::testhost
