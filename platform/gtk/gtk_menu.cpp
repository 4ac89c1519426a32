#include "platform/gtk/gtk_menu.h"

#include <algorithm>
#include <functional>
#include <iterator>

#include "base/main_thread.h"
#include "platform/gtk/accelerator_syntax.h"
#include "platform/gtk/gtk_app.h"

namespace talmo::platform::gtk {
namespace {

constexpr const char* kDisabled = "disabled";  // the action that is always off

// Connecting "activate" also keeps GTK from flipping a check item's state by
// itself: the model decides, and the menu is rendered again.
template <class Activation>
void on_activate(GSimpleAction* action, Activation activation) {
  connect_for_life(action, "activate",
                   [activation = std::move(activation)](GSimpleAction*, GVariant* parameter) {
                     activation(parameter);
                   });
}

// The action a standard entry points at, under a name GTK accepts.
const char* action_name(MenuAction action) {
  // In the order of the enumeration.
  static constexpr const char* kNames[] = {
      "custom",      "about", "quit", "close-window", "minimize", "zoom",  "fullscreen", "hide",
      "hide-others", "undo",  "redo", "cut",          "copy",     "paste", "select-all"};
  static_assert(std::size(kNames) == static_cast<size_t>(MenuAction::SelectAll) + 1);
  return kNames[static_cast<size_t>(action)];
}

std::string qualified(const std::string& name) {
  return std::string(GtkMenus::kPrefix) + "." + name;
}

// GTK reads "_" in a menu label as a mnemonic mark; ours are shown as they are.
std::string escape_mnemonics(const std::string& label) {
  std::string out;
  out.reserve(label.size());
  for (char c : label) {
    out += c;
    if (c == '_') out += '_';
  }
  return out;
}

// Editing keys go to the page first, as pages that edit text (and take Ctrl+Z
// or Ctrl+A over) expect: they are bound in each window after the web view,
// which passes on only the keys the page did not cancel and the engine did
// not handle itself. Application shortcuts would run before the page sees the
// key. Quit, Close Window and the window commands stay application shortcuts
// so no page can hold them back.
bool page_first(MenuAction action) {
  using A = MenuAction;
  for (A editing : {A::Undo, A::Redo, A::Cut, A::Copy, A::Paste, A::SelectAll})
    if (action == editing) return true;
  return false;
}

// Whether each item of a bar's model (sections flattened, as the bar shows them) is enabled.
void collect_enabled(GMenuModel* model, std::vector<bool>& out) {
  for (int i = 0; i < g_menu_model_get_n_items(model); ++i) {
    auto section =
        GObjectPtr<GMenuModel>::adopt(g_menu_model_get_item_link(model, i, G_MENU_LINK_SECTION));
    if (section) {
      collect_enabled(section.get(), out);
      continue;
    }
    char* action = nullptr;
    g_menu_model_get_item_attribute(model, i, G_MENU_ATTRIBUTE_ACTION, "s", &action);
    GCharPtr owned(action);
    out.push_back(!action || qualified(kDisabled) != action);
  }
}

void sync_bar(GtkPopoverMenuBar* bar) {
  std::vector<bool> enabled;
  if (GMenuModel* model = gtk_popover_menu_bar_get_menu_model(bar)) collect_enabled(model, enabled);
  size_t i = 0;
  for (GtkWidget* item = gtk_widget_get_first_child(GTK_WIDGET(bar)); item;
       item = gtk_widget_get_next_sibling(item), ++i)
    gtk_widget_set_sensitive(item, i >= enabled.size() || enabled[i]);
}

}  // namespace

void follow_disabled_submenus(GtkPopoverMenuBar* bar) {
  if (GMenuModel* model = gtk_popover_menu_bar_get_menu_model(bar)) {
    g_signal_handlers_disconnect_by_func(model, reinterpret_cast<gpointer>(sync_bar), bar);
    g_signal_connect_object(model, "items-changed", G_CALLBACK(sync_bar), bar,
                            GConnectFlags(G_CONNECT_SWAPPED | G_CONNECT_AFTER));
  }
  sync_bar(bar);
}

RenderedMenu::~RenderedMenu() {
  owner_.release(item_actions_);
}

GtkMenus::GtkMenus(GtkApp& app)
    : app_(app),
      actions_(GObjectPtr<GSimpleActionGroup>::adopt(g_simple_action_group_new())),
      page_first_shortcuts_(GObjectPtr<GListStore>::adopt(g_list_store_new(GTK_TYPE_SHORTCUT))) {}

GtkMenus::~GtkMenus() = default;

void GtkMenus::post_menu_action(MenuAction action, const std::string& id) {
  // Activations travel through the loop like every other event.
  app_.post([this, action, id] {
    if (delegate_) delegate_->on_menu_action(action, id);
  });
}

std::string GtkMenus::add_shared_action(MenuAction menu_action) {
  const char* name = action_name(menu_action);
  GActionMap* map = G_ACTION_MAP(actions_.get());
  if (g_action_map_lookup_action(map, name)) return qualified(name);
  // Custom items share one action; the target names the item.
  bool with_target = menu_action == MenuAction::Custom;
  auto action = GObjectPtr<GSimpleAction>::adopt(
      g_simple_action_new(name, with_target ? G_VARIANT_TYPE_STRING : nullptr));
  on_activate(action.get(), [this, menu_action](GVariant* parameter) {
    post_menu_action(menu_action, parameter ? g_variant_get_string(parameter, nullptr) : "");
  });
  g_action_map_add_action(map, G_ACTION(action.get()));
  return qualified(name);
}

std::string GtkMenus::add_disabled_action() {
  GActionMap* map = G_ACTION_MAP(actions_.get());
  if (!g_action_map_lookup_action(map, kDisabled)) {
    auto action =
        GObjectPtr<GSimpleAction>::adopt(g_simple_action_new(kDisabled, G_VARIANT_TYPE_STRING));
    g_simple_action_set_enabled(action.get(), FALSE);
    g_action_map_add_action(map, G_ACTION(action.get()));
  }
  return qualified(kDisabled);
}

GSimpleAction* GtkMenus::use_item_action(Uses& uses, const std::string& name, GVariant* state,
                                         bool& created) {
  GActionMap* map = G_ACTION_MAP(actions_.get());
  GAction* existing = g_action_map_lookup_action(map, name.c_str());
  created = !existing;
  GSimpleAction* action;
  if (existing) {
    action = G_SIMPLE_ACTION(existing);
    if (state) g_simple_action_set_state(action, state);
  } else {
    auto created_action = GObjectPtr<GSimpleAction>::adopt(
        state ? g_simple_action_new_stateful(name.c_str(), nullptr, state)
              : g_simple_action_new(name.c_str(), nullptr));
    g_action_map_add_action(map, G_ACTION(created_action.get()));
    action = created_action.get();  // the group holds it from here
  }
  ++item_action_users_[name];
  uses.push_back(name);
  return action;
}

void GtkMenus::release(const Uses& uses) {
  for (const auto& name : uses) {
    auto it = item_action_users_.find(name);
    if (it == item_action_users_.end() || --it->second > 0) continue;
    item_action_users_.erase(it);
    g_action_map_remove_action(G_ACTION_MAP(actions_.get()), name.c_str());
  }
}

std::string GtkMenus::action_of(Uses& uses, const MenuEntry& entry) {
  bool created = false;
  // A check item shows its mark through a boolean state of its own action.
  std::string check = "check-" + entry.id;
  if (entry.kind == MenuEntry::Kind::Check && g_action_name_is_valid(check.c_str())) {
    GSimpleAction* action =
        use_item_action(uses, check, g_variant_new_boolean(entry.checked), created);
    g_simple_action_set_enabled(action, entry.enabled);
    if (created)
      on_activate(action,
                  [this, id = entry.id](GVariant*) { post_menu_action(MenuAction::Custom, id); });
    return qualified(check);
  }
  // GTK greys out an item only when its action is missing or disabled, so
  // every enabled item gets a live action and a disabled one points at the
  // one action that is always off.
  if (!entry.enabled) return add_disabled_action() + "::" + entry.id;
  // Each About item shows its own metadata.
  std::string about = "about-" + entry.id;
  if (entry.action == MenuAction::About && g_action_name_is_valid(about.c_str())) {
    GSimpleAction* action = use_item_action(uses, about, nullptr, created);
    if (created)
      on_activate(action, [this, info = entry.about.value_or(AboutInfo{})](GVariant*) {
        app_.post([this, info] { app_.show_about(info); });
      });
    return qualified(about);
  }
  if (entry.action == MenuAction::Custom)
    return add_shared_action(MenuAction::Custom) + "::" + entry.id;
  return add_shared_action(entry.action);
}

void GtkMenus::bind_key(const MenuEntry& entry, const std::string& accelerator,
                        const std::string& detailed) {
  // An action reachable twice (Close Window) is bound once.
  if (std::find(accel_actions_.begin(), accel_actions_.end(), detailed) != accel_actions_.end())
    return;
  accel_actions_.push_back(detailed);
  if (page_first(entry.action)) {
    // The new shortcut takes over the trigger's and the action's references.
    GtkShortcutTrigger* trigger = gtk_shortcut_trigger_parse_string(accelerator.c_str());
    if (!trigger) return;
    auto shortcut = GObjectPtr<GtkShortcut>::adopt(
        gtk_shortcut_new(trigger, gtk_named_action_new(detailed.c_str())));
    g_list_store_append(page_first_shortcuts_.get(), shortcut.get());
    return;
  }
  const char* accels[] = {accelerator.c_str(), nullptr};
  gtk_application_set_accels_for_action(app_.native(), detailed.c_str(), accels);
}

void GtkMenus::fill(Uses& uses, GMenu* menu, const std::vector<MenuEntry>& entries) {
  GObjectPtr<GMenu> section = GObjectPtr<GMenu>::adopt(g_menu_new());
  auto flush = [&] {
    if (g_menu_model_get_n_items(G_MENU_MODEL(section.get())) > 0)
      g_menu_append_section(menu, nullptr, G_MENU_MODEL(section.get()));
    section = GObjectPtr<GMenu>::adopt(g_menu_new());
  };
  for (const auto& entry : entries) {
    std::string label = escape_mnemonics(entry.label);
    switch (entry.kind) {
      case MenuEntry::Kind::Separator:
        flush();
        break;
      case MenuEntry::Kind::Submenu: {
        // Empty submenus (Services, Help) stay: GTK shows them with an empty popover.
        GObjectPtr<GMenu> sub = GObjectPtr<GMenu>::adopt(g_menu_new());
        fill(uses, sub.get(), entry.children);
        auto item = GObjectPtr<GMenuItem>::adopt(
            g_menu_item_new_submenu(label.c_str(), G_MENU_MODEL(sub.get())));
        // The row of a disabled submenu follows the always-off action: greyed, it cannot open.
        if (!entry.enabled)
          g_menu_item_set_action_and_target_value(item.get(), add_disabled_action().c_str(),
                                                  g_variant_new_string(entry.id.c_str()));
        g_menu_append_item(section.get(), item.get());
        break;
      }
      case MenuEntry::Kind::Item:
      case MenuEntry::Kind::Check: {
        std::string detailed = action_of(uses, entry);
        auto item = GObjectPtr<GMenuItem>::adopt(g_menu_item_new(label.c_str(), detailed.c_str()));
        if (entry.shortcut) {
          std::string accelerator = accelerator_syntax(*entry.shortcut);
          g_menu_item_set_attribute(item.get(), "accel", "s", accelerator.c_str());
          if (entry.enabled) bind_key(entry, accelerator, detailed);
        }
        g_menu_append_item(section.get(), item.get());
        break;
      }
    }
  }
  flush();
}

std::shared_ptr<RenderedMenu> GtkMenus::render(const std::vector<MenuEntry>& entries) {
  TALMO_ASSERT_MAIN_THREAD();
  auto rendered = std::make_shared<RenderedMenu>(*this, GObjectPtr<GMenu>::adopt(g_menu_new()));
  fill(rendered->item_actions_, rendered->model_.get(), entries);
  return rendered;
}

void GtkMenus::set_menubar(const std::vector<MenuEntry>& entries, MenuDelegate& delegate) {
  TALMO_ASSERT_MAIN_THREAD();
  delegate_ = &delegate;
  // Keys of the previous menu must not outlive it.
  const char* none[] = {nullptr};
  for (const auto& detailed : accel_actions_)
    gtk_application_set_accels_for_action(app_.native(), detailed.c_str(), none);
  accel_actions_.clear();
  g_list_store_remove_all(page_first_shortcuts_.get());
  if (!menubar_) {
    menubar_ = render(entries);
    return;
  }
  // The same model object is refilled so menu bars already showing it follow;
  // per-item actions still in use keep their identity and take the new state.
  Uses previous = std::exchange(menubar_->item_actions_, {});
  g_menu_remove_all(menubar_->model_.get());
  fill(menubar_->item_actions_, menubar_->model_.get(), entries);
  release(previous);
}

}  // namespace talmo::platform::gtk
