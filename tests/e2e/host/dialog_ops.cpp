// Test host operations for what the user is asked, read from the real GTK
// widgets, and for the system's network reports.
//   {"op": "dialog"}                    -> {"texts": [...], "buttons": [...]} of the open
//                                          modal dialog, or null when none is open
//   {"op": "press", "button": "Allow"}  presses that button of the open modal dialog
//   {"op": "network-changed", "available": true}
//                                       emits the system network monitor's signal
#include <gtk/gtk.h>

#include "tests/e2e/host/host_ops.h"

namespace talmo::testhost {
namespace {

GtkWindow* open_dialog() {
  GListModel* toplevels = gtk_window_get_toplevels();
  GtkWindow* found = nullptr;
  for (guint i = 0; i < g_list_model_get_n_items(toplevels) && !found; ++i) {
    auto* window = static_cast<GtkWindow*>(g_list_model_get_item(toplevels, i));
    if (gtk_widget_get_visible(GTK_WIDGET(window)) && gtk_window_get_modal(window) &&
        gtk_window_get_transient_for(window))
      found = window;
    g_object_unref(window);
  }
  return found;
}

void collect(GtkWidget* widget, json& texts, std::vector<GtkWidget*>& buttons) {
  if (GTK_IS_BUTTON(widget)) {
    buttons.push_back(widget);
    return;
  }
  if (GTK_IS_LABEL(widget) && gtk_widget_get_visible(widget)) {
    std::string text = gtk_label_get_text(GTK_LABEL(widget));
    if (!text.empty()) texts.push_back(text);
  }
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c))
    collect(c, texts, buttons);
}

std::string label_of(GtkWidget* button) {
  const char* label = gtk_button_get_label(GTK_BUTTON(button));
  return label ? label : "";
}

const RegisterOp dialog("dialog", [](AppShell&, const json&) -> json {
  GtkWindow* window = open_dialog();
  if (!window) return nullptr;
  json texts = json::array(), labels = json::array();
  std::vector<GtkWidget*> buttons;
  collect(GTK_WIDGET(window), texts, buttons);
  for (GtkWidget* b : buttons) labels.push_back(label_of(b));
  return {{"texts", texts}, {"buttons", labels}};
});

const RegisterOp press("press", [](AppShell&, const json& command) -> json {
  GtkWindow* window = open_dialog();
  if (!window) throw std::runtime_error("no dialog is open");
  json texts = json::array();
  std::vector<GtkWidget*> buttons;
  collect(GTK_WIDGET(window), texts, buttons);
  for (GtkWidget* b : buttons)
    if (label_of(b) == command.at("button").get<std::string>())
      return g_signal_emit_by_name(b, "clicked"), nullptr;
  throw std::runtime_error("the dialog has no such button");
});

const RegisterOp network_changed("network-changed", [](AppShell&, const json& command) -> json {
  gboolean available = command.value("available", true);
  g_signal_emit_by_name(g_network_monitor_get_default(), "network-changed", available);
  return nullptr;
});

}  // namespace
}  // namespace talmo::testhost
