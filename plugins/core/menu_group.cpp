// Menus that pages build and install. Menus and items are resources; every
// command runs on the main thread, where the menu model lives, and whatever
// is installed (the application menu, window menus) is rendered again after
// a change. Activating a custom item reaches pages as the event
// "shell://menu-event" with the item's id.
#include <map>

#include "bridge/arguments.h"
#include "bridge/events.h"
#include "host/menu_model.h"
#include "host/platform_menu.h"
#include "host/standard_menu.h"
#include "plugins/command_context.h"
#include "plugins/core/core_groups.h"
#include "plugins/core/page_resources.h"
#include "plugins/core/window_target.h"

namespace talmo::core {
namespace {

using nlohmann::json;

// Pages listen for this name, so it is part of the contract with them; the payload is the bare
// item id.
constexpr std::string_view kMenuEvent = "shell://menu-event";
// Bounds the recursion from make through fill and list_of back to make. Depth 16 is still accepted
// and 17 refused. Items given by `rid` are not measured, since they are not built here.
constexpr int kMaxDepth = 16;
// Counted per request over all nesting levels, as one builder serves the whole request: the 1024th
// new item passes and the 1025th fails.
constexpr size_t kMaxNewItems = 1024;

// Exactly one of the two is set.
class MenuResource final : public Resource {
 public:
  explicit MenuResource(std::shared_ptr<MenuModel> m) : menu(std::move(m)) {}
  explicit MenuResource(MenuItemPtr i) : item(std::move(i)) {}
  std::shared_ptr<MenuModel> menu;
  MenuItemPtr item;

  // Relies on exactly one pointer being set: without a menu, the item is dereferenced unchecked.
  const std::string& id() const { return menu ? menu->id() : item->id(); }
  // The list that append/insert/items work on: a menu or a submenu's children.
  MenuItemList* list() const {
    // The pointer is borrowed from the menu or item, which must outlive its use.
    if (menu) return menu.get();
    return item->kind() == MenuItem::Kind::Submenu ? &item->children() : nullptr;
  }
};

// Installed window menus, by window label. Main thread only.
struct MenuState {
  // Keyed by label rather than by window pointer, so a window that has gone is simply not found
  // when the menus are rendered.
  std::map<std::string, std::shared_ptr<MenuModel>, std::less<>> window_menus;
};

// Apart from "Menu", which only the "new" command handles, these are the names that
// ItemBuilder::make accepts, so a page can pass back a kind it was given. Keep the two in step.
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

// Names are matched exactly, including case, against the `item` field of a "Predefined"
// description. A standard item without a row here cannot be asked for by pages.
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

// Registers the resource for the requesting page and describes it, for example {"rid": 7, "id":
// "wrap", "kind": "Check", "text": "Wrap"}; a menu has no `text`. Callers pass a fresh
// MenuResource around a shared menu or item, so two rids may stand for the same item, and a change
// through one shows through the other.
Result<json> rid_answer(CommandContext& ctx, const BridgeRequest& request,
                        std::shared_ptr<MenuResource> resource) {
  // Id, kind and text are copied out first, because the resource is moved away when it is
  // registered.
  std::string id = resource->id();
  std::string kind(kind_name(*resource));
  std::string text = resource->item ? resource->item->text() : "";
  TALMO_TRY(rid, add_page_resource(ctx, request, std::move(resource)));
  json answer{{"rid", rid}, {"id", id}, {"kind", kind}};
  if (kind != "Menu") answer["text"] = text;
  return answer;
}

// ---- building items from a page's description ----

template <class T>
Result<std::optional<T>> optional_field(const json& object, const char* key) {
  // Three outcomes: a missing or null field gives an empty optional, a value of the right type
  // gives that value, and a wrong type is an error that names the field. Callers therefore choose
  // their own defaults and never mistake a bad value for a missing one.
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<T>();
  auto value = detail::convert_argument<T>(*it);
  if (!value) return fail("`" + std::string(key) + "`: " + value.error().message);
  return std::optional<T>(std::move(*value));
}

// No accelerator is a valid result meaning no shortcut, which is also how "set_accelerator" clears
// one. Text that does not parse is an error.
Result<std::optional<Shortcut>> optional_shortcut(const std::optional<std::string>& accelerator) {
  if (!accelerator) return std::optional<Shortcut>();
  TALMO_TRY(parsed, parse_accelerator(*accelerator));
  return std::optional<Shortcut>(parsed);
}

// A description's `about`: what its About panel shows instead of the
// application's own name, version and copyright.
Result<std::optional<AboutMetadata>> about_metadata(const json& options) {
  auto it = options.find("about");
  // An empty result tells predefined() to use the application's own details.
  if (it == options.end() || it->is_null()) return std::optional<AboutMetadata>();
  if (!it->is_object()) return fail("`about`: expected an object");
  AboutMetadata about;
  using Text = std::optional<std::string> AboutMetadata::*;
  // Pairs each JSON key with the member it fills, so another text field needs only a row here.
  // `authors` is handled apart because it is a list.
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
    // Joined to the inner message, which already starts with the field name, this reads like
    // "`about`.`version`: ...".
    if (!value) return fail("`about`." + value.error().message);
    about.*field = std::move(*value);
  }
  auto authors = optional_field<std::vector<std::string>>(*it, "authors");
  if (!authors) return fail("`about`." + authors.error().message);
  about.authors = std::move(*authors);
  return std::optional<AboutMetadata>(std::move(about));
}

// Turns a page's JSON descriptions into menu items. Make one per request: the item count runs
// across all nested calls, and the context and request are held by reference, so a builder must
// not outlive the command that made it.
class ItemBuilder {
 public:
  ItemBuilder(CommandContext& ctx, const BridgeRequest& request) : ctx_(ctx), request_(request) {}

  // One description: {"rid": N}, or an object with a "kind" and its options.
  Result<MenuItemPtr> item(const json& d, int depth) {
    if (!d.is_object()) return fail("a menu item must be an object");
    // A `rid` wins over `kind`, and the other fields are then ignored. The existing item itself is
    // returned, not a copy, so its text and state are shared with wherever it is already used.
    if (d.contains("rid")) {
      TALMO_TRY(rid, optional_field<uint32_t>(d, "rid"));
      // Reached for {"rid": null}: the key is present, but optional_field reads null as no value.
      if (!rid) return fail("`rid`: expected a resource id");
      TALMO_TRY(res, page_resource_as<MenuResource>(ctx_, request_, *rid, "a menu item"));
      if (!res->item) return fail("a menu cannot be an item of another menu; use a Submenu");
      return res->item;
    }
    TALMO_TRY(kind, optional_field<std::string>(d, "kind"));
    if (!kind) return fail("a menu item needs a `kind` or a `rid`");
    return make(*kind, d, depth);
  }

  // Builds one new item and, for a submenu, everything below it. Limits are checked before any
  // field is read, so an oversized description stops early. Unlike item(), it takes the kind
  // separately, because the "new" command gets kind and options as two arguments.
  Result<MenuItemPtr> make(std::string_view kind, const json& options, int depth) {
    if (++count_ > kMaxNewItems)
      return fail("too many menu items in one request (at most " + std::to_string(kMaxNewItems) +
                  ")");
    if (depth > kMaxDepth) return fail("menus are nested too deeply");
    // Read before the kind is looked at because all kinds share it: a predefined item may go
    // without, keeping its standard text, while the others must have one.
    TALMO_TRY(text, optional_field<std::string>(options, "text"));
    TALMO_TRY(enabled, optional_field<bool>(options, "enabled"));
    if (kind == "Predefined") {
      TALMO_TRY(made, predefined(options));
      if (text) made->set_text(*text);
      return made;
    }
    if (kind != "MenuItem" && kind != "Check" && kind != "Submenu")
      return fail("unknown menu item kind `" + std::string(kind) +
                  "`, expected MenuItem, Check, Submenu or Predefined");
    if (!text) return fail("a " + std::string(kind) + " needs a `text`");
    if (kind == "Submenu") {
      MenuItemPtr made = MenuItem::submenu(*text, enabled.value_or(true));
      // The depth is passed on unchanged, since fill() adds the level for the children.
      if (auto ok = fill(made->children(), options, depth); !ok) return ok.error();
      return made;
    }
    // Read only after the submenu branch has returned, so an `accelerator` on a submenu is ignored
    // rather than refused.
    TALMO_TRY(accelerator, optional_field<std::string>(options, "accelerator"));
    TALMO_TRY(shortcut, optional_shortcut(accelerator));
    if (kind == "Check") {
      TALMO_TRY(checked, optional_field<bool>(options, "checked"));
      // Items are enabled and unchecked unless the description says otherwise.
      return MenuItem::check(*text, enabled.value_or(true), checked.value_or(false), shortcut);
    }
    return MenuItem::normal(*text, enabled.value_or(true), shortcut);
  }

  // A "Predefined" description: the standard item its "item" names.
  Result<MenuItemPtr> predefined(const json& options) {
    TALMO_TRY(name, optional_field<std::string>(options, "item"));
    for (const auto& [known, command] : kPredefined) {
      // A missing name is an empty optional, which differs from each known name, so it ends in the
      // error after the loop.
      if (name != known) continue;
      StandardMenuInfo info = standard_menu_info(ctx_.context());
      std::optional<AboutMetadata> about;
      if (command == Predefined::About) {
        TALMO_TRY(given, about_metadata(options));
        about = given ? std::move(given)
                      : AboutMetadata{.name = info.app_name,
                                      .version = info.version,
                                      .copyright = info.copyright};
      }
      return MenuItem::predefined(command, info.app_name, about);
    }
    return fail("unknown predefined menu item `" + name.value_or("") + "`");
  }

  // The "items" of a menu or submenu description.
  Result<void> fill(MenuItemList& list, const json& options, int depth) {
    auto it = options.find("items");
    // No `items` is fine and leaves the list empty.
    if (it == options.end() || it->is_null()) return {};
    // The whole array is built before the first append, so a bad description anywhere in it leaves
    // the list untouched. This is the one place where the depth grows.
    TALMO_TRY(items, list_of(*it, depth + 1));
    for (auto& item : items)
      if (auto ok = list.append(std::move(item)); !ok) return ok;
    return {};
  }

  // An array of descriptions, or one.
  Result<std::vector<MenuItemPtr>> list_of(const json& value, int depth) {
    // Results keep the order of the array, and the first bad entry ends the call with its error.
    std::vector<MenuItemPtr> out;
    // A lone description is treated as an array of one, so pages may pass either form.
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
  CommandContext& ctx_;
  const BridgeRequest& request_;
  size_t count_ = 0;
};

// ---- commands ----

using MenuFn = std::function<Answer(CommandContext&, const BridgeRequest&, MenuState&)>;

// Looks up the menu or item the request names. Commands on an existing menu or item begin here,
// directly or through the three stricter helpers below.
Result<std::shared_ptr<MenuResource>> target(CommandContext& ctx, const BridgeRequest& request) {
  return rid_argument_as<MenuResource>(ctx, request, "a menu or menu item");
}

// For commands that need a single item. The shared pointer returned keeps the item alive even if
// its resource is dropped.
Result<MenuItemPtr> target_item(CommandContext& ctx, const BridgeRequest& request) {
  auto res = target(ctx, request);
  if (!res) return res.error();
  if (!(*res)->item) return fail("resource is a menu, not a menu item");
  return (*res)->item;
}

// Only check items have a checked state, so the commands about it stop here for other kinds.
Result<MenuItemPtr> target_check_item(CommandContext& ctx, const BridgeRequest& request) {
  TALMO_TRY(item, target_item(ctx, request));
  if (item->kind() != MenuItem::Kind::Check)
    return fail("menu item " + item->id() + " is not a check item");
  return item;
}

// Accepts a menu or a submenu alike. The raw pointer owns nothing, so use it within the same
// command and do not store it.
Result<MenuItemList*> target_list(CommandContext& ctx, const BridgeRequest& request) {
  auto res = target(ctx, request);
  if (!res) return res.error();
  MenuItemList* list = (*res)->list();
  if (!list)
    return fail("menu item " + (*res)->id() + " has no items: it is not a menu or submenu");
  return list;
}

// Renders whatever is installed again, so a change shows at once.
void refresh(CommandContext& ctx, MenuState& state) {
  // Installing the same menu again is what renders it, as set_app_menu draws at once.
  ctx.set_app_menu(ctx.app_menu());
  for (const auto& [label, menu] : state.window_menus) {
    // A label without a window is skipped and its entry kept; the Destroyed event is what removes
    // entries.
    if (platform::Window* window = ctx.windows().window(label)) {
      auto entries = to_platform_menu(*menu);
      window->set_menu(&entries);
    }
  }
}

// Commands that change a menu: the installed menus are rendered afterwards.
Command changing(std::shared_ptr<MenuState> state, MenuFn fn) {
  return on_main([state, fn](CommandContext& ctx, const BridgeRequest& request) -> Answer {
    Answer answer = fn(ctx, request, *state);
    // A failed command skips the rendering. On success all installed menus are rendered, since the
    // changed item may be shared by several of them and nothing records which.
    if (answer) refresh(ctx, *state);
    return answer;
  });
}

// For commands that leave installed menus as they are. That includes making new menus and items,
// which show nowhere until they are inserted or installed.
Command reading(std::shared_ptr<MenuState> state, MenuFn fn) {
  return on_main([state, fn](CommandContext& ctx, const BridgeRequest& request) -> Answer {
    return fn(ctx, request, *state);
  });
}

// The shared body of append, prepend and insert. A fixed position wins; without one, `at_front`
// chooses between the start and the end of the list.
Answer insert_items(CommandContext& ctx, const BridgeRequest& request,
                    std::optional<size_t> fixed_position, bool at_front) {
  TALMO_TRY(list, target_list(ctx, request));
  TALMO_TRY(value, read_argument<json>(request, "items"));
  ItemBuilder builder(ctx, request);
  // All items are built before the list is touched, so a bad description inserts nothing.
  auto items = builder.list_of(value, 0);
  if (!items) return argument_error(request, "items", items.error().message);
  // The end is worked out only now, from the current size, so appending to a menu of 3 items gives
  // position 3.
  size_t position = fixed_position.value_or(at_front ? 0 : list->items().size());
  // The size itself is allowed, as it means the end: a menu of 3 items takes positions 0 to 3 and
  // refuses 4.
  if (position > list->items().size())
    return fail("position " + std::to_string(position) + " is out of range for a menu of " +
                std::to_string(list->items().size()) + " items");
  for (auto& item : *items) {
    // Stepping the position keeps the page's order: X and Y inserted at 1 into A, B give A, X, Y,
    // B. With a fixed position they would come out reversed.
    if (auto ok = list->insert(std::move(item), position++); !ok) return ok.error();
  }
  return json(nullptr);
}

// What a popup of a menu or submenu shows.
Result<std::vector<platform::MenuEntry>> popup_entries(const MenuResource& res) {
  // A menu converts directly. Of the items, only a submenu has children to show.
  if (res.menu) return to_platform_menu(*res.menu);
  if (res.item->kind() != MenuItem::Kind::Submenu)
    return fail("only a menu or a submenu can pop up");
  // The conversion takes a MenuModel, so the submenu's children are put into a temporary one. They
  // are shared, not copied, and the submenu keeps them.
  MenuModel wrapper;
  for (const auto& child : res.item->children().items()) (void)wrapper.append(child);
  return to_platform_menu(wrapper);
}

// The menus of a closed window are forgotten.
void forget_closed_window(MenuState& state, const loop::WindowEvent& window) {
  // Without this the entry would keep the menu alive, and a later window with the same label would
  // be given it at the next rendering.
  if (window.event.kind == platform::WindowEvent::Kind::Destroyed)
    state.window_menus.erase(window.label);
}

// An activated custom item flips if it is a check item (wherever it is shown)
// and reaches pages as an event.
void on_item_activated(CommandContext& ctx, MenuState& state, const loop::MenuEvent& activated) {
  // The application menu is searched first, then the window menus in label order; the first item
  // with the id wins.
  MenuItemPtr item = ctx.app_menu()->find(activated.menu_id);
  for (const auto& [label, menu] : state.window_menus)
    if (!item) item = menu->find(activated.menu_id);
  // The flip comes before the event is sent, so a page that asks for the state on hearing of it
  // gets the new one. The event goes out even when no item was found.
  if (item && item->kind() == MenuItem::Kind::Check) {
    item->set_checked(!item->checked());
    // The flip changes only the model; rendering again brings each installed copy of the item in
    // line with it.
    refresh(ctx, state);
  }
  (void)ctx.events().emit(kMenuEvent, activated.menu_id);
}

void on_menu_event(CommandContext& ctx, MenuState& state, const LoopEvent& event) {
  std::visit(
      Overloaded{
          [&](const loop::WindowEvent& window) { forget_closed_window(state, window); },
          [&](const loop::MenuEvent& activated) { on_item_activated(ctx, state, activated); },
          [](const auto&) {},
      },
      event);
}

// The table of one kind of command, over the group's shared state.
struct Commands {
  // Both turn a MenuFn into a Command with the shared state already bound. Use `changes` for
  // whatever can alter an installed menu, otherwise the change stays invisible until something
  // else renders.
  std::function<Command(MenuFn)> reads, changes;
};

// Making menus and items: new ones, and the standard menu bar.
void add_creating_commands(CommandTable& table, const Commands& c) {
  // Inserting into the map keeps an entry that is already there, so a name used twice across these
  // add functions would silently keep its first command.
  table.insert({
      {"new", c.reads([](CommandContext& ctx, const BridgeRequest& request, MenuState&) -> Answer {
         TALMO_TRY(kind, read_argument<std::string>(request, "kind"));
         TALMO_TRY(options, read_optional_argument<json>(request, "options"));
         // Missing options count as an empty object: a menu then starts empty, while a MenuItem
         // fails for want of a `text`.
         json opts = options.value_or(json::object());
         if (!opts.is_object()) return argument_error(request, "options", "expected an object");
         ItemBuilder builder(ctx, request);
         // A menu is not an item, so it is handled here and not in make(). Its own items start at
         // depth 1, whereas an item made directly starts at depth 0.
         if (kind == "Menu") {
           auto menu = std::make_shared<MenuModel>();
           if (auto ok = builder.fill(*menu, opts, 0); !ok)
             return argument_error(request, "options", ok.error().message);
           return rid_answer(ctx, request, std::make_shared<MenuResource>(menu));
         }
         auto item = builder.make(kind, opts, 0);
         if (!item) return argument_error(request, "options", item.error().message);
         return rid_answer(ctx, request, std::make_shared<MenuResource>(*item));
       })},
      {"create_default",
       c.reads([](CommandContext& ctx, const BridgeRequest& request, MenuState&) -> Answer {
         // Builds a separate copy of the standard menu bar and only hands it to the page;
         // installing it takes "set_as_app_menu".
         auto menu =
             std::make_shared<MenuModel>(build_standard_menu(standard_menu_info(ctx.context())));
         return rid_answer(ctx, request, std::make_shared<MenuResource>(menu));
       })},
  });
}

// A menu's or submenu's item list.
void add_list_commands(CommandTable& table, const Commands& c) {
  table.insert({
      {"append", c.changes([](CommandContext& s, const BridgeRequest& r, MenuState&) {
         return insert_items(s, r, std::nullopt, false);
       })},
      {"prepend", c.changes([](CommandContext& s, const BridgeRequest& r, MenuState&) {
         return insert_items(s, r, std::nullopt, true);
       })},
      {"insert", c.changes([](CommandContext& s, const BridgeRequest& r, MenuState&) -> Answer {
         TALMO_TRY(position, read_argument<uint32_t>(r, "position"));
         return insert_items(s, r, position, false);
       })},
      {"remove", c.changes([](CommandContext& ctx, const BridgeRequest& r, MenuState&) -> Answer {
         TALMO_TRY(list, target_list(ctx, r));
         TALMO_TRY(value, read_argument<json>(r, "item"));
         ItemBuilder builder(ctx, r);
         // Only an existing item can be in the list. A description with a `kind` would build a new
         // one that could never be found there.
         if (!value.is_object() || !value.contains("rid"))
           return argument_error(r, "item", "expected {\"rid\": <menu item resource id>}");
         auto item = builder.item(value, 0);
         if (!item) return argument_error(r, "item", item.error().message);
         if (!list->remove(*item))
           return fail("menu item " + (*item)->id() + " is not in this menu");
         return json(nullptr);
       })},
      {"remove_at",
       c.changes([](CommandContext& ctx, const BridgeRequest& r, MenuState&) -> Answer {
         TALMO_TRY(list, target_list(ctx, r));
         TALMO_TRY(position, read_argument<uint32_t>(r, "position"));
         MenuItemPtr removed = list->remove_at(position);
         // Nothing removed is answered with null, not with an error.
         if (!removed) return json(nullptr);
         // The removed item gets a resource, so the page can still change it or insert it
         // elsewhere.
         return rid_answer(ctx, r, std::make_shared<MenuResource>(removed));
       })},
      {"items", c.reads([](CommandContext& ctx, const BridgeRequest& r, MenuState&) -> Answer {
         TALMO_TRY(list, target_list(ctx, r));
         json out = json::array();
         for (const auto& item : list->items()) {
           // Each listed item is wrapped anew, so listing a menu of 5 items registers 5 resources
           // for the page, and listing it again registers more.
           TALMO_TRY(one, rid_answer(ctx, r, std::make_shared<MenuResource>(item)));
           out.push_back(std::move(one));
         }
         return out;
       })},
      {"get", c.reads([](CommandContext& ctx, const BridgeRequest& r, MenuState&) -> Answer {
         TALMO_TRY(list, target_list(ctx, r));
         TALMO_TRY(id, read_argument<std::string>(r, "id"));
         MenuItemPtr found = list->find(id);
         // An unknown id is an ordinary outcome here: the page gets null.
         if (!found) return json(nullptr);
         return rid_answer(ctx, r, std::make_shared<MenuResource>(found));
       })},
  });
}

// Where a menu shows: a popup, the menu bar, a window's menu.
void add_showing_commands(CommandTable& table, const Commands& c) {
  table.insert({
      {"popup", c.reads([](CommandContext& ctx, const BridgeRequest& r, MenuState&) -> Answer {
         TALMO_TRY(res, target(ctx, r));
         TALMO_TRY(window, target_window(ctx.windows(), r));
         TALMO_TRY(at, read_optional_argument<json>(r, "at"));
         TALMO_TRY(entries, popup_entries(*res));
         // Without `at` the menu opens at 0, 0.
         double x = 0, y = 0;
         if (at) {
           // Looking up a missing key in this JSON object adds a null, which is not a number, so
           // the one test covers both absent and mistyped coordinates.
           if (!at->is_object() || !(*at)["x"].is_number() || !(*at)["y"].is_number())
             return argument_error(r, "at", "expected {\"x\": <number>, \"y\": <number>}");
           x = (*at)["x"].get<double>(), y = (*at)["y"].get<double>();
         }
         if (auto ok = window.window->popup_menu(entries, x, y); !ok) return ok.error();
         return json(nullptr);
       })},
      {"set_as_app_menu",
       c.changes([](CommandContext& ctx, const BridgeRequest& r, MenuState&) -> Answer {
         TALMO_TRY(res, target(ctx, r));
         if (!res->menu) return fail("only a menu can be the application menu");
         // Fetched before the new menu goes in, so that the answer can hand the old one back and
         // the page can restore it later.
         std::shared_ptr<MenuModel> previous = ctx.app_menu();
         ctx.set_app_menu(res->menu);
         return rid_answer(ctx, r, std::make_shared<MenuResource>(previous));
       })},
      {"set_as_window_menu",
       c.changes([](CommandContext& ctx, const BridgeRequest& r, MenuState& state) -> Answer {
         TALMO_TRY(res, target(ctx, r));
         if (!res->menu) return fail("only a menu can be a window menu");
         TALMO_TRY(window, target_window(ctx.windows(), r));
         // Looking up a label without a menu creates an empty entry, so the exchange yields null
         // the first time and the replaced menu after that. The window itself is updated by the
         // rendering that follows a successful change.
         auto previous = std::exchange(state.window_menus[window.label], res->menu);
         if (!previous) return json(nullptr);
         return rid_answer(ctx, r, std::make_shared<MenuResource>(previous));
       })},
  });
}

// One item's text, state, shortcut and icon.
void add_item_commands(CommandTable& table, const Commands& c) {
  table.insert({
      {"text", c.reads([](CommandContext& ctx, const BridgeRequest& r, MenuState&) -> Answer {
         TALMO_TRY(item, target_item(ctx, r));
         return json(item->text());
       })},
      {"set_text", c.changes([](CommandContext& ctx, const BridgeRequest& r, MenuState&) -> Answer {
         TALMO_TRY(item, target_item(ctx, r));
         TALMO_TRY(text, read_argument<std::string>(r, "text"));
         item->set_text(std::move(text));
         return json(nullptr);
       })},
      {"is_enabled", c.reads([](CommandContext& ctx, const BridgeRequest& r, MenuState&) -> Answer {
         TALMO_TRY(item, target_item(ctx, r));
         return json(item->enabled());
       })},
      {"set_enabled",
       c.changes([](CommandContext& ctx, const BridgeRequest& r, MenuState&) -> Answer {
         TALMO_TRY(item, target_item(ctx, r));
         TALMO_TRY(enabled, read_argument<bool>(r, "enabled"));
         item->set_enabled(enabled);
         return json(nullptr);
       })},
      {"set_accelerator",
       c.changes([](CommandContext& ctx, const BridgeRequest& r, MenuState&) -> Answer {
         TALMO_TRY(item, target_item(ctx, r));
         TALMO_TRY(text, read_optional_argument<std::string>(r, "accelerator"));
         // Checked before the text is parsed, so a submenu or a predefined item gets this message
         // even when the accelerator is malformed too.
         if (item->kind() != MenuItem::Kind::Normal && item->kind() != MenuItem::Kind::Check)
           return fail("only a MenuItem or a Check item takes an accelerator");
         TALMO_TRY(shortcut, optional_shortcut(text));
         // Set only after parsing succeeded, so a bad accelerator leaves the old shortcut in
         // place. No accelerator stores an empty one, which removes it.
         item->set_shortcut(shortcut);
         return json(nullptr);
       })},
      {"is_checked", c.reads([](CommandContext& ctx, const BridgeRequest& r, MenuState&) -> Answer {
         TALMO_TRY(item, target_check_item(ctx, r));
         return json(item->checked());
       })},
      {"set_checked",
       c.changes([](CommandContext& ctx, const BridgeRequest& r, MenuState&) -> Answer {
         TALMO_TRY(item, target_check_item(ctx, r));
         TALMO_TRY(checked, read_argument<bool>(r, "checked"));
         item->set_checked(checked);
         return json(nullptr);
       })},
      // GTK 4 menus draw no icons beside item labels, so an icon would never show.
      {"set_icon", c.reads([](CommandContext& ctx, const BridgeRequest& r, MenuState&) -> Answer {
         // The target is still looked up, so a wrong resource id is reported as such before the
         // general refusal.
         TALMO_TRY(item, target_item(ctx, r));
         (void)item;
         return fail("menu item icons are not shown by this desktop's menus");
       })},
      // The macOS application's Window and Help menus: nothing to register here.
  });
}

// Registrations that only macOS's application menus have.
void add_macos_commands(CommandTable& table, const Commands& c) {
  table.insert({
      {"set_as_windows_menu_for_nsapp",
       c.reads([](CommandContext& ctx, const BridgeRequest& r, MenuState&) -> Answer {
         // The id is checked even though nothing is done with it, so a page's mistake shows up on
         // this desktop too.
         TALMO_TRY(res, target(ctx, r));
         (void)res;
         return json(nullptr);
       })},
      {"set_as_help_menu_for_nsapp",
       c.reads([](CommandContext& ctx, const BridgeRequest& r, MenuState&) -> Answer {
         TALMO_TRY(res, target(ctx, r));
         (void)res;
         return json(nullptr);
       })},
  });
}

}  // namespace

// One MenuState is shared by the commands and the event hook, so a window menu set by a command is
// the one the hook searches and forgets. Each holds a shared pointer to it, since they outlive
// this function. The state has no lock: commands must stay on the main thread, which `reading` and
// `changing` both see to.
CoreGroup menu_group() {
  auto state = std::make_shared<MenuState>();
  Commands c{.reads = [state](MenuFn fn) { return reading(state, std::move(fn)); },
             .changes = [state](MenuFn fn) { return changing(state, std::move(fn)); }};
  CommandTable commands;
  add_creating_commands(commands, c);
  add_list_commands(commands, c);
  add_showing_commands(commands, c);
  add_item_commands(commands, c);
  add_macos_commands(commands, c);
  EventHook on_event = [state](CommandContext& ctx, LoopEvent& event) {
    on_menu_event(ctx, *state, event);
  };
  return {.commands = std::move(commands), .on_event = on_event};
}

}  // namespace talmo::core
