// Menus that pages build and install. Menus and items are resources; every
// command runs on the main thread, where the menu model lives, and whatever
// is installed (the application menu, window menus) is rendered again after
// a change. Activating a custom item reaches pages as the event
// "shell://menu-event" with the item's id.
#include <map>

#include "app/app_shell.h"
#include "bridge/arguments.h"
#include "bridge/events.h"
#include "host/menu_model.h"
#include "host/platform_menu.h"
#include "host/standard_menu.h"
#include "host/window_manager.h"
#include "plugins/core/core_groups.h"
#include "plugins/core/page_resources.h"
#include "plugins/core/window_target.h"

namespace talmo::core {
namespace {

using nlohmann::json;

constexpr std::string_view kMenuEvent = "shell://menu-event";
constexpr int kMaxDepth = 16;
constexpr size_t kMaxNewItems = 1024;

// Exactly one of the two is set.
class MenuResource final : public Resource {
 public:
  explicit MenuResource(std::shared_ptr<MenuModel> m) : menu(std::move(m)) {}
  explicit MenuResource(MenuItemPtr i) : item(std::move(i)) {}
  std::shared_ptr<MenuModel> menu;
  MenuItemPtr item;

  const std::string& id() const { return menu ? menu->id() : item->id(); }
  // The list that append/insert/items work on: a menu or a submenu's children.
  MenuItemList* list() const {
    if (menu) return menu.get();
    return item->kind() == MenuItem::Kind::Submenu ? &item->children() : nullptr;
  }
};

// Installed window menus, by window label. Main thread only.
struct MenuState {
  std::map<std::string, std::shared_ptr<MenuModel>, std::less<>> window_menus;
};

std::string_view kind_name(const MenuResource& r) {
  if (r.menu) return "Menu";
  switch (r.item->kind()) {
    case MenuItem::Kind::Submenu:
      return "Submenu";
    case MenuItem::Kind::Predefined:
      return "Predefined";
    case MenuItem::Kind::Normal:
      return "MenuItem";
    case MenuItem::Kind::Check:
      return "Check";
  }
  return "MenuItem";
}

const std::pair<std::string_view, Predefined> kPredefined[] = {
    {"Separator", Predefined::Separator},
    {"Copy", Predefined::Copy},
    {"Cut", Predefined::Cut},
    {"Paste", Predefined::Paste},
    {"SelectAll", Predefined::SelectAll},
    {"Undo", Predefined::Undo},
    {"Redo", Predefined::Redo},
    {"Minimize", Predefined::Minimize},
    {"Maximize", Predefined::Maximize},
    {"Fullscreen", Predefined::Fullscreen},
    {"Hide", Predefined::Hide},
    {"HideOthers", Predefined::HideOthers},
    {"ShowAll", Predefined::ShowAll},
    {"CloseWindow", Predefined::CloseWindow},
    {"Quit", Predefined::Quit},
    {"About", Predefined::About},
    {"Services", Predefined::Services},
    {"BringAllToFront", Predefined::BringAllToFront},
};

StandardMenuInfo menu_info(const AppShell& shell) {
  const auto& packaging = shell.context().config.packaging;
  return {.app_name = shell.context().package.name,
          .version = shell.context().package.version.to_string(),
          .copyright = packaging.copyright,
          .publisher = packaging.publisher};
}

Result<json> rid_answer(AppShell& shell, const BridgeRequest& request,
                        std::shared_ptr<MenuResource> resource) {
  std::string id = resource->id();
  std::string kind(kind_name(*resource));
  std::string text = resource->item ? resource->item->text() : "";
  TALMO_TRY(rid, add_page_resource(shell, request, std::move(resource)));
  json answer{{"rid", rid}, {"id", id}, {"kind", kind}};
  if (kind != "Menu") answer["text"] = text;
  return answer;
}

// ---- building items from a page's description ----

template <class T>
Result<std::optional<T>> optional_field(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<T>();
  auto value = detail::convert_argument<T>(*it);
  if (!value) return fail("`" + std::string(key) + "`: " + value.error().message);
  return std::optional<T>(std::move(*value));
}

Result<std::optional<Shortcut>> optional_shortcut(const std::optional<std::string>& accelerator) {
  if (!accelerator) return std::optional<Shortcut>();
  TALMO_TRY(parsed, parse_accelerator(*accelerator));
  return std::optional<Shortcut>(parsed);
}

// A description's `about`: what its About panel shows instead of the
// application's own name, version and copyright.
Result<std::optional<AboutMetadata>> about_metadata(const json& options) {
  auto it = options.find("about");
  if (it == options.end() || it->is_null()) return std::optional<AboutMetadata>();
  if (!it->is_object()) return fail("`about`: expected an object");
  AboutMetadata about;
  using Text = std::optional<std::string> AboutMetadata::*;
  static const std::pair<const char*, Text> kTexts[] = {
      {"name", &AboutMetadata::name},
      {"version", &AboutMetadata::version},
      {"shortVersion", &AboutMetadata::short_version},
      {"copyright", &AboutMetadata::copyright},
      {"credits", &AboutMetadata::credits},
      {"comments", &AboutMetadata::comments},
      {"license", &AboutMetadata::license},
      {"website", &AboutMetadata::website},
  };
  for (const auto& [key, field] : kTexts) {
    auto value = optional_field<std::string>(*it, key);
    if (!value) return fail("`about`." + value.error().message);
    about.*field = std::move(*value);
  }
  auto authors = optional_field<std::vector<std::string>>(*it, "authors");
  if (!authors) return fail("`about`." + authors.error().message);
  about.authors = std::move(*authors);
  return std::optional<AboutMetadata>(std::move(about));
}

class ItemBuilder {
 public:
  ItemBuilder(AppShell& shell, const BridgeRequest& request) : shell_(shell), request_(request) {}

  // One description: {"rid": N}, or an object with a "kind" and its options.
  Result<MenuItemPtr> item(const json& d, int depth) {
    if (!d.is_object()) return fail("a menu item must be an object");
    if (d.contains("rid")) {
      TALMO_TRY(rid, optional_field<uint32_t>(d, "rid"));
      if (!rid) return fail("`rid`: expected a resource id");
      TALMO_TRY(res, page_resource_as<MenuResource>(shell_, request_, *rid, "a menu item"));
      if (!res->item) return fail("a menu cannot be an item of another menu; use a Submenu");
      return res->item;
    }
    TALMO_TRY(kind, optional_field<std::string>(d, "kind"));
    if (!kind) return fail("a menu item needs a `kind` or a `rid`");
    return make(*kind, d, depth);
  }

  Result<MenuItemPtr> make(std::string_view kind, const json& options, int depth) {
    if (++count_ > kMaxNewItems)
      return fail("too many menu items in one request (at most " + std::to_string(kMaxNewItems) +
                  ")");
    if (depth > kMaxDepth) return fail("menus are nested too deeply");
    TALMO_TRY(text, optional_field<std::string>(options, "text"));
    TALMO_TRY(enabled, optional_field<bool>(options, "enabled"));
    if (kind == "Predefined") {
      TALMO_TRY(name, optional_field<std::string>(options, "item"));
      for (const auto& [known, command] : kPredefined) {
        if (name != known) continue;
        StandardMenuInfo info = menu_info(shell_);
        std::optional<AboutMetadata> about;
        if (command == Predefined::About) {
          TALMO_TRY(given, about_metadata(options));
          about = given ? std::move(given)
                        : AboutMetadata{.name = info.app_name,
                                        .version = info.version,
                                        .copyright = info.copyright};
        }
        MenuItemPtr made = MenuItem::predefined(command, info.app_name, about);
        if (text) made->set_text(*text);
        return made;
      }
      return fail("unknown predefined menu item `" + name.value_or("") + "`");
    }
    if (kind != "MenuItem" && kind != "Check" && kind != "Submenu")
      return fail("unknown menu item kind `" + std::string(kind) +
                  "`, expected MenuItem, Check, Submenu or Predefined");
    if (!text) return fail("a " + std::string(kind) + " needs a `text`");
    if (kind == "Submenu") {
      MenuItemPtr made = MenuItem::submenu(*text, enabled.value_or(true));
      if (auto ok = fill(made->children(), options, depth); !ok) return ok.error();
      return made;
    }
    TALMO_TRY(accelerator, optional_field<std::string>(options, "accelerator"));
    TALMO_TRY(shortcut, optional_shortcut(accelerator));
    if (kind == "Check") {
      TALMO_TRY(checked, optional_field<bool>(options, "checked"));
      return MenuItem::check(*text, enabled.value_or(true), checked.value_or(false), shortcut);
    }
    return MenuItem::normal(*text, enabled.value_or(true), shortcut);
  }

  // The "items" of a menu or submenu description.
  Result<void> fill(MenuItemList& list, const json& options, int depth) {
    auto it = options.find("items");
    if (it == options.end() || it->is_null()) return {};
    TALMO_TRY(items, list_of(*it, depth + 1));
    for (auto& item : items)
      if (auto ok = list.append(std::move(item)); !ok) return ok;
    return {};
  }

  // An array of descriptions, or one.
  Result<std::vector<MenuItemPtr>> list_of(const json& value, int depth) {
    std::vector<MenuItemPtr> out;
    if (!value.is_array()) {
      TALMO_TRY(one, item(value, depth));
      out.push_back(std::move(one));
      return out;
    }
    for (const auto& d : value) {
      TALMO_TRY(one, item(d, depth));
      out.push_back(std::move(one));
    }
    return out;
  }

 private:
  AppShell& shell_;
  const BridgeRequest& request_;
  size_t count_ = 0;
};

// ---- commands ----

using MenuFn = std::function<Answer(AppShell&, const BridgeRequest&, MenuState&)>;

Result<std::shared_ptr<MenuResource>> target(AppShell& shell, const BridgeRequest& request) {
  return rid_argument_as<MenuResource>(shell, request, "a menu or menu item");
}

Result<MenuItemPtr> target_item(AppShell& shell, const BridgeRequest& request) {
  auto res = target(shell, request);
  if (!res) return res.error();
  if (!(*res)->item) return fail("resource is a menu, not a menu item");
  return (*res)->item;
}

Result<MenuItemPtr> target_check_item(AppShell& shell, const BridgeRequest& request) {
  TALMO_TRY(item, target_item(shell, request));
  if (item->kind() != MenuItem::Kind::Check)
    return fail("menu item " + item->id() + " is not a check item");
  return item;
}

Result<MenuItemList*> target_list(AppShell& shell, const BridgeRequest& request) {
  auto res = target(shell, request);
  if (!res) return res.error();
  MenuItemList* list = (*res)->list();
  if (!list)
    return fail("menu item " + (*res)->id() + " has no items: it is not a menu or submenu");
  return list;
}

// Renders whatever is installed again, so a change shows at once.
void refresh(AppShell& shell, MenuState& state) {
  shell.set_app_menu(shell.app_menu());
  for (const auto& [label, menu] : state.window_menus) {
    if (WindowRecord* r = shell.windows().find(label)) {
      auto entries = to_platform_menu(*menu);
      r->window().set_menu(&entries);
    }
  }
}

// Commands that change a menu: the installed menus are rendered afterwards.
Command changing(std::shared_ptr<MenuState> state, MenuFn fn) {
  return on_main([state, fn](AppShell& shell, const BridgeRequest& request) -> Answer {
    Answer answer = fn(shell, request, *state);
    if (answer) refresh(shell, *state);
    return answer;
  });
}

Command reading(std::shared_ptr<MenuState> state, MenuFn fn) {
  return on_main([state, fn](AppShell& shell, const BridgeRequest& request) -> Answer {
    return fn(shell, request, *state);
  });
}

Answer insert_items(AppShell& shell, const BridgeRequest& request,
                    std::optional<size_t> fixed_position, bool at_front) {
  TALMO_TRY(list, target_list(shell, request));
  TALMO_TRY(value, read_argument<json>(request, "items"));
  ItemBuilder builder(shell, request);
  auto items = builder.list_of(value, 0);
  if (!items) return argument_error(request, "items", items.error().message);
  size_t position = fixed_position.value_or(at_front ? 0 : list->items().size());
  if (position > list->items().size())
    return fail("position " + std::to_string(position) + " is out of range for a menu of " +
                std::to_string(list->items().size()) + " items");
  for (auto& item : *items) {
    if (auto ok = list->insert(std::move(item), position++); !ok) return ok.error();
  }
  return json(nullptr);
}

}  // namespace

CoreGroup menu_group() {
  auto state = std::make_shared<MenuState>();
  auto reads = [state](MenuFn fn) { return reading(state, std::move(fn)); };
  auto changes = [state](MenuFn fn) { return changing(state, std::move(fn)); };

  EventHook on_event = [state](AppShell& shell, LoopEvent& event) {
    if (event.kind == LoopEvent::Kind::WindowEvent &&
        event.window_event.kind == platform::WindowEvent::Kind::Destroyed) {
      state->window_menus.erase(event.label);
      return;
    }
    if (event.kind != LoopEvent::Kind::MenuEvent) return;
    // A check item flips on every activation, wherever it is shown.
    MenuItemPtr item = shell.app_menu()->find(event.menu_id);
    for (const auto& [label, menu] : state->window_menus)
      if (!item) item = menu->find(event.menu_id);
    if (item && item->kind() == MenuItem::Kind::Check) {
      item->set_checked(!item->checked());
      refresh(shell, *state);
    }
    (void)shell.events().emit(kMenuEvent, event.menu_id);
  };

  CommandTable commands = {
      {"new", reads([](AppShell& shell, const BridgeRequest& request, MenuState&) -> Answer {
         TALMO_TRY(kind, read_argument<std::string>(request, "kind"));
         TALMO_TRY(options, read_optional_argument<json>(request, "options"));
         json opts = options.value_or(json::object());
         if (!opts.is_object()) return argument_error(request, "options", "expected an object");
         ItemBuilder builder(shell, request);
         if (kind == "Menu") {
           auto menu = std::make_shared<MenuModel>();
           if (auto ok = builder.fill(*menu, opts, 0); !ok)
             return argument_error(request, "options", ok.error().message);
           return rid_answer(shell, request, std::make_shared<MenuResource>(menu));
         }
         auto item = builder.make(kind, opts, 0);
         if (!item) return argument_error(request, "options", item.error().message);
         return rid_answer(shell, request, std::make_shared<MenuResource>(*item));
       })},
      {"create_default",
       reads([](AppShell& shell, const BridgeRequest& request, MenuState&) -> Answer {
         auto menu = std::make_shared<MenuModel>(build_standard_menu(menu_info(shell)));
         return rid_answer(shell, request, std::make_shared<MenuResource>(menu));
       })},
      {"append", changes([](AppShell& s, const BridgeRequest& r, MenuState&) {
         return insert_items(s, r, std::nullopt, false);
       })},
      {"prepend", changes([](AppShell& s, const BridgeRequest& r, MenuState&) {
         return insert_items(s, r, std::nullopt, true);
       })},
      {"insert", changes([](AppShell& s, const BridgeRequest& r, MenuState&) -> Answer {
         TALMO_TRY(position, read_argument<uint32_t>(r, "position"));
         return insert_items(s, r, position, false);
       })},
      {"remove", changes([](AppShell& shell, const BridgeRequest& r, MenuState&) -> Answer {
         TALMO_TRY(list, target_list(shell, r));
         TALMO_TRY(value, read_argument<json>(r, "item"));
         ItemBuilder builder(shell, r);
         if (!value.is_object() || !value.contains("rid"))
           return argument_error(r, "item", "expected {\"rid\": <menu item resource id>}");
         auto item = builder.item(value, 0);
         if (!item) return argument_error(r, "item", item.error().message);
         if (!list->remove(*item))
           return fail("menu item " + (*item)->id() + " is not in this menu");
         return json(nullptr);
       })},
      {"remove_at", changes([](AppShell& shell, const BridgeRequest& r, MenuState&) -> Answer {
         TALMO_TRY(list, target_list(shell, r));
         TALMO_TRY(position, read_argument<uint32_t>(r, "position"));
         MenuItemPtr removed = list->remove_at(position);
         if (!removed) return json(nullptr);
         return rid_answer(shell, r, std::make_shared<MenuResource>(removed));
       })},
      {"items", reads([](AppShell& shell, const BridgeRequest& r, MenuState&) -> Answer {
         TALMO_TRY(list, target_list(shell, r));
         json out = json::array();
         for (const auto& item : list->items()) {
           TALMO_TRY(one, rid_answer(shell, r, std::make_shared<MenuResource>(item)));
           out.push_back(std::move(one));
         }
         return out;
       })},
      {"get", reads([](AppShell& shell, const BridgeRequest& r, MenuState&) -> Answer {
         TALMO_TRY(list, target_list(shell, r));
         TALMO_TRY(id, read_argument<std::string>(r, "id"));
         MenuItemPtr found = list->find(id);
         if (!found) return json(nullptr);
         return rid_answer(shell, r, std::make_shared<MenuResource>(found));
       })},
      {"popup", reads([](AppShell& shell, const BridgeRequest& r, MenuState&) -> Answer {
         TALMO_TRY(res, target(shell, r));
         TALMO_TRY(record, target_window(shell.windows(), r));
         TALMO_TRY(at, read_optional_argument<json>(r, "at"));
         std::vector<platform::MenuEntry> entries;
         if (res->menu) {
           entries = to_platform_menu(*res->menu);
         } else if (res->item->kind() == MenuItem::Kind::Submenu) {
           MenuModel wrapper;
           for (const auto& child : res->item->children().items()) (void)wrapper.append(child);
           entries = to_platform_menu(wrapper);
         } else {
           return fail("only a menu or a submenu can pop up");
         }
         double x = 0, y = 0;
         if (at) {
           if (!at->is_object() || !(*at)["x"].is_number() || !(*at)["y"].is_number())
             return argument_error(r, "at", "expected {\"x\": <number>, \"y\": <number>}");
           x = (*at)["x"].get<double>(), y = (*at)["y"].get<double>();
         }
         if (auto ok = record->window().popup_menu(entries, x, y); !ok) return ok.error();
         return json(nullptr);
       })},
      {"set_as_app_menu",
       changes([](AppShell& shell, const BridgeRequest& r, MenuState&) -> Answer {
         TALMO_TRY(res, target(shell, r));
         if (!res->menu) return fail("only a menu can be the application menu");
         std::shared_ptr<MenuModel> previous = shell.app_menu();
         shell.set_app_menu(res->menu);
         return rid_answer(shell, r, std::make_shared<MenuResource>(previous));
       })},
      {"set_as_window_menu",
       changes([](AppShell& shell, const BridgeRequest& r, MenuState& state) -> Answer {
         TALMO_TRY(res, target(shell, r));
         if (!res->menu) return fail("only a menu can be a window menu");
         TALMO_TRY(record, target_window(shell.windows(), r));
         auto previous = std::exchange(state.window_menus[record->label()], res->menu);
         if (!previous) return json(nullptr);
         return rid_answer(shell, r, std::make_shared<MenuResource>(previous));
       })},
      {"text", reads([](AppShell& shell, const BridgeRequest& r, MenuState&) -> Answer {
         TALMO_TRY(item, target_item(shell, r));
         return json(item->text());
       })},
      {"set_text", changes([](AppShell& shell, const BridgeRequest& r, MenuState&) -> Answer {
         TALMO_TRY(item, target_item(shell, r));
         TALMO_TRY(text, read_argument<std::string>(r, "text"));
         item->set_text(std::move(text));
         return json(nullptr);
       })},
      {"is_enabled", reads([](AppShell& shell, const BridgeRequest& r, MenuState&) -> Answer {
         TALMO_TRY(item, target_item(shell, r));
         return json(item->enabled());
       })},
      {"set_enabled", changes([](AppShell& shell, const BridgeRequest& r, MenuState&) -> Answer {
         TALMO_TRY(item, target_item(shell, r));
         TALMO_TRY(enabled, read_argument<bool>(r, "enabled"));
         item->set_enabled(enabled);
         return json(nullptr);
       })},
      {"set_accelerator",
       changes([](AppShell& shell, const BridgeRequest& r, MenuState&) -> Answer {
         TALMO_TRY(item, target_item(shell, r));
         TALMO_TRY(text, read_optional_argument<std::string>(r, "accelerator"));
         if (item->kind() != MenuItem::Kind::Normal && item->kind() != MenuItem::Kind::Check)
           return fail("only a MenuItem or a Check item takes an accelerator");
         TALMO_TRY(shortcut, optional_shortcut(text));
         item->set_shortcut(shortcut);
         return json(nullptr);
       })},
      {"is_checked", reads([](AppShell& shell, const BridgeRequest& r, MenuState&) -> Answer {
         TALMO_TRY(item, target_check_item(shell, r));
         return json(item->checked());
       })},
      {"set_checked", changes([](AppShell& shell, const BridgeRequest& r, MenuState&) -> Answer {
         TALMO_TRY(item, target_check_item(shell, r));
         TALMO_TRY(checked, read_argument<bool>(r, "checked"));
         item->set_checked(checked);
         return json(nullptr);
       })},
      // GTK 4 menus draw no icons beside item labels, so an icon would never show.
      {"set_icon", reads([](AppShell& shell, const BridgeRequest& r, MenuState&) -> Answer {
         TALMO_TRY(item, target_item(shell, r));
         (void)item;
         return fail("menu item icons are not shown by this desktop's menus");
       })},
      // The macOS application's Window and Help menus: nothing to register here.
      {"set_as_windows_menu_for_nsapp",
       reads([](AppShell& shell, const BridgeRequest& r, MenuState&) -> Answer {
         TALMO_TRY(res, target(shell, r));
         (void)res;
         return json(nullptr);
       })},
      {"set_as_help_menu_for_nsapp",
       reads([](AppShell& shell, const BridgeRequest& r, MenuState&) -> Answer {
         TALMO_TRY(res, target(shell, r));
         (void)res;
         return json(nullptr);
       })},
  };
  return {.commands = std::move(commands), .on_event = on_event};
}

}  // namespace talmo::core
