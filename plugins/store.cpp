/*
 * Keeps named JSON objects in memory, one per file, and lets pages read, change and save them
 * through the plugin's commands. `load` resolves the path, finds or creates a `Store`, and answers
 * with a resource id; the commands wrapped by `on_store` then use that id to reach the object.
 * Each mutating method returns the list of keys it changed, and `announce` turns that list into
 * events. The registry in managed state links files to ids and must be placed by `initialize`
 * before a command or exit event looks it up. Mutations stay in memory until `save` or the exit
 * event writes them.
 */
#include "plugins/store.h"

#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

#include "bridge/arguments.h"
#include "bridge/events.h"
#include "plugins/command_context.h"
#include "plugins/core/command_table.h"

namespace talmo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Store files are small settings files; anything bigger is not one of ours.
constexpr std::uintmax_t kMaxStoreFileBytes = 16 * 1024 * 1024;

// Walks the union of both key sets, so added, changed and removed keys all show up, in sorted
// order. Before {"a":1,"b":2} and after {"b":3,"c":4} give a (null, gone), b (3, exists) and c (4,
// exists).
std::vector<StoreChange> diff(const json& before, const json& after) {
  std::set<std::string> keys;
  for (const auto& [k, v] : before.items()) keys.insert(k);
  for (const auto& [k, v] : after.items()) keys.insert(k);
  std::vector<StoreChange> changes;
  for (const auto& key : keys) {
    auto a = before.find(key), b = after.find(key);
    // Presence is tracked apart from the value: a key going from a stored null to absent is still
    // a change, though both report null.
    bool had = a != before.end(), has = b != after.end();
    if (had && has && *a == *b) continue;
    changes.push_back({key, has ? *b : json(nullptr), has});
  }
  return changes;
}

}  // namespace

StoreSerializer json_store_serializer() {
  return [](const json& entries) -> Result<std::string> {
    try {
      // `dump` throws when a string is not valid UTF-8; the catch turns that into an ordinary
      // failure for `save` to return.
      return entries.dump(2);
    } catch (const json::exception& e) {
      return fail(e.what());
    }
  };
}

StoreDeserializer json_store_deserializer() {
  return [](std::string_view contents) -> Result<json> {
    // The final false turns parse exceptions off, so bad input comes back as a discarded value,
    // which must be tested before anything else.
    json value = json::parse(contents, nullptr, false);
    if (value.is_discarded()) return fail("the store file is not valid JSON");
    // Valid JSON such as [1,2] is refused too, because the store looks entries up by key.
    if (!value.is_object()) return fail("the store file does not hold a JSON object");
    return value;
  };
}

// Starts from the defaults without touching the file; `load` calls `reload` afterwards. Defaults
// that are not an object become an empty one. `entries_` is copied from `defaults_`, so
// `defaults_` must stay declared before it in the class.
Store::Store(fs::path file, json defaults, StoreSerializer serializer,
             StoreDeserializer deserializer)
    : file_(std::move(file)),
      defaults_(defaults.is_object() ? std::move(defaults) : json::object()),
      serializer_(std::move(serializer)),
      deserializer_(std::move(deserializer)),
      entries_(defaults_) {}

// Compares and swaps under one lock, so the returned changes describe exactly this transition. The
// mutex is not recursive: callers must not hold it.
std::vector<StoreChange> Store::replace_entries(json next) {
  std::lock_guard lock(mutex_);
  auto changes = diff(entries_, next);
  entries_ = std::move(next);
  return changes;
}

// An equal value yields an empty list and therefore no event. JSON equality compares numbers
// across types, so setting 1.0 over a stored 1 changes nothing.
std::vector<StoreChange> Store::set(const std::string& key, json value) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(key);
  if (it != entries_.end() && *it == value) return {};
  // Copied rather than moved, since the same value is moved into the returned change on the next
  // line.
  entries_[key] = value;
  return {{key, std::move(value), true}};
}

// Returns a copy, usable after the lock is released. A stored null comes back as a JSON null,
// while a missing key gives nullopt.
std::optional<json> Store::get(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  return *it;
}

bool Store::has(const std::string& key) const {
  std::lock_guard lock(mutex_);
  return entries_.contains(key);
}

std::vector<StoreChange> Store::erase(const std::string& key) {
  std::lock_guard lock(mutex_);
  if (!entries_.erase(key)) return {};
  return {{key, nullptr, false}};
}

// Drops the defaults as well. With defaults {"a":1} and entries {"a":1,"b":2}, this reports a and
// b as gone, whereas `reset` reports only b.
std::vector<StoreChange> Store::clear() {
  return replace_entries(json::object());
}

std::vector<StoreChange> Store::reset() {
  return replace_entries(defaults_);
}

// The copy lets `save` serialize and write without holding the mutex, so slow disk work does not
// block other calls.
json Store::entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

size_t Store::length() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

// The file's object replaces the entries whole and is not merged with the defaults: defaults
// {"a":1} and a file {"b":2} leave only b. Each failure returns before `replace_entries`, so the
// current entries survive it.
Result<std::vector<StoreChange>> Store::reload() {
  std::error_code error;
  if (!fs::exists(file_, error)) return replace_entries(defaults_);
  auto size = fs::file_size(file_, error);
  if (error) return fail("cannot read the store file: " + error.message());
  // Checked before reading, so an oversized file is never pulled into memory. A file of exactly 16
  // MiB still passes.
  if (size > kMaxStoreFileBytes) return fail("the store file is too large");
  std::ifstream in(file_, std::ios::binary);
  std::stringstream contents;
  contents << in.rdbuf();
  // Tests the input stream, which fails if the file could not be opened. An empty file marks only
  // `contents` as failed, so it goes on to the deserializer, and the JSON one rejects it.
  if (!in) return fail("cannot read the store file");
  auto parsed = deserializer_(contents.str());
  if (!parsed) return parsed.error();
  return replace_entries(std::move(parsed).value());
}

// Serializes first, so entries that cannot be turned into text leave the directory and the old
// file untouched.
Result<void> Store::save() const {
  auto text = serializer_(entries());
  if (!text) return text.error();
  std::error_code error;
  fs::create_directories(file_.parent_path(), error);
  if (error) return fail("cannot create the store directory: " + error.message());
  // A temporary beside the file, renamed over it: readers never see half a store.
  fs::path temp = file_;
  // Staying in the same directory keeps the rename within one file system. The process id keeps
  // two processes from sharing a temporary: process 4242 writes settings.json.tmp4242.
  temp += ".tmp" + std::to_string(getpid());
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << *text;
    // Output is buffered, so a full disk may only show at the flush. It has to be checked before
    // the rename, or a truncated file could replace a good one.
    if (!out.flush()) {
      fs::remove(temp, error);
      return fail("cannot write the store file");
    }
  }
  fs::rename(temp, file_, error);
  if (error) {
    // A separate code, so that the cleanup does not overwrite the rename error reported below.
    std::error_code ignored;
    fs::remove(temp, ignored);
    return fail("cannot replace the store file: " + error.message());
  }
  return {};
}

// Works on the path's text alone, so the file need not exist yet. With data directory /data/app,
// "settings.json" and "./settings.json" both give /data/app/settings.json, which lets the result
// serve as the registry key.
Result<fs::path> resolve_store_path(const fs::path& data_dir, std::string_view path) {
  if (path.empty()) return fail("a store path must not be empty");
  // System calls stop at a NUL, so they would open a different name from the one checked here.
  if (path.find('\0') != std::string_view::npos) return fail("a store path must not hold NUL");
  fs::path given(path);
  // Must run on the path as given, because normalizing would fold "a/../b.json" into "b.json".
  // Whole components are compared, so a name like "..a" passes.
  for (const auto& part : given)
    if (part == "..") return fail("a store path must not contain `..`");
  fs::path base = data_dir.lexically_normal();
  fs::path file = (given.is_absolute() ? given : base / given).lexically_normal();
  // Inside the data directory, and a file rather than the directory itself.
  auto rel = file.lexically_relative(base);
  // The comparison goes by component, not by string prefix: /data/app2/x relative to /data/app is
  // ../app2/x and is refused. The empty test comes first because the later one dereferences
  // `begin()`. A trailing slash, as in "sub/", leaves no file name.
  if (rel.empty() || rel == "." || *rel.begin() == ".." || !file.has_filename())
    return fail("a store path must name a file inside the application's data directory");
  return file;
}

namespace {

class StorePlugin final : public Plugin {
 public:
  StorePlugin() : commands_(core::serve(command_table())) {}

  std::string_view name() const override { return "store"; }

  // No section is expected; JSON null is what an absent one gives.
  Result<void> initialize(CommandContext& ctx, const json&) override {
    ctx.state().manage(std::make_shared<StoreRegistry>());
    return {};
  }

  // On exit, every open store still held by the application is saved. This
  // runs before the resource tables are cleared.
  void on_event(CommandContext& ctx, LoopEvent& event) override {
    if (!std::holds_alternative<loop::Exit>(event)) return;
    auto& registry = ctx.state().get<StoreRegistry>();
    // Held for the whole loop so that `load` cannot alter the map meanwhile. The order is registry
    // mutex first, then the store's own inside `save`; keep it that way to avoid deadlock.
    std::lock_guard lock(registry.mutex);
    for (const auto& [file, rid] : registry.open_stores) {
      // A store whose handle was closed earlier gives null here and is skipped, so its unsaved
      // changes are not written.
      if (auto store = ctx.resources().get_as<Store>(rid)) {
        (void)store->save();  // a failed save must not keep the others from saving
      }
    }
  }

  bool handle(CommandContext& ctx, BridgeRequest& request, const Responder& responder) override {
    return commands_(ctx, request, responder);
  }

 private:
  using StoreCommand =
      std::function<Result<json>(CommandContext&, Store&, uint32_t rid, const BridgeRequest&)>;

  // A command acting on an open store named by its resource id.
  static core::Command on_store(StoreCommand command) {
    // Wraps a command with the shared steps: read the id, find the store, run, then respond or
    // reject. The lookup also gives null for an id naming another kind of resource. The shared
    // pointer keeps the store alive until the command ends, even if its handle is closed
    // meanwhile.
    return [command](CommandContext& ctx, const BridgeRequest& request,
                     const Responder& responder) {
      auto rid = read_argument<uint32_t>(request, "rid");
      if (!rid) return responder.reject(rid.error().message);
      auto store = ctx.resources().get_as<Store>(*rid);
      if (!store)
        return responder.reject("store with resource id " + std::to_string(*rid) + " not found");
      auto result = command(ctx, *store, *rid, request);
      if (!result) return responder.reject(result.error().message);
      responder.respond(BridgeResponse::ok(*result));
    };
  }

  // Sends one event per change, and none for an empty list. Callers pass the result of a finished
  // mutation, so the store's mutex is already free. A failed emit is ignored, since the change
  // itself stands.
  static void announce(CommandContext& ctx, const Store& store, uint32_t rid,
                       const std::vector<StoreChange>& changes) {
    for (const auto& change : changes) {
      nlohmann::ordered_json payload = {{"path", store.file().string()},
                                        {"resourceId", rid},
                                        {"key", change.key},
                                        {"value", change.value},
                                        {"exists", change.exists}};
      (void)ctx.events().emit(kStoreChangeEvent, payload);
    }
  }

  static Result<std::string> key_of(const BridgeRequest& request) {
    return read_argument<std::string>(request, "key");
  }

  static void load(CommandContext& ctx, const BridgeRequest& request, const Responder& responder) {
    auto path = read_argument<std::string>(request, "path");
    if (!path) return responder.reject(path.error().message);
    auto defaults = read_optional_argument<json>(request, "defaults");
    if (!defaults) return responder.reject(defaults.error().message);
    // Refused here because the `Store` constructor would quietly turn such defaults into an empty
    // object.
    if (*defaults && !(*defaults)->is_object())
      return responder.reject("the store defaults must be a JSON object");
    auto file = resolve_store_path(ctx.data_dir(), *path);
    if (!file) return responder.reject(file.error().message);

    auto& registry = ctx.state().get<StoreRegistry>();
    // Held from lookup to registration, so two loads of one file cannot create two stores with
    // diverging entries.
    std::lock_guard lock(registry.mutex);
    // A file already open gives back its existing id; the defaults sent with this call then have
    // no effect.
    if (auto it = registry.open_stores.find(*file); it != registry.open_stores.end()) {
      if (ctx.resources().get_as<Store>(it->second))
        return responder.respond(BridgeResponse::ok(it->second));
      registry.open_stores.erase(it);  // its handle was closed
    }
    auto store =
        std::make_shared<Store>(*file, defaults->value_or(json::object()),
                                registry.default_serializer, registry.default_deserializer);
    // Runs before the store is registered, so a bad file leaves neither a handle nor a map entry.
    // The changes it returns are dropped: opening a store announces nothing.
    if (auto loaded = store->reload(); !loaded) return responder.reject(loaded.error().message);
    uint32_t rid = ctx.resources().add(store);
    registry.open_stores[*file] = rid;
    responder.respond(BridgeResponse::ok(rid));
  }

  // Only looks up and never opens: the answer is null when the file was not loaded or its handle
  // was closed. A stale entry is left for `load` to remove.
  static void get_store(CommandContext& ctx, const BridgeRequest& request,
                        const Responder& responder) {
    auto path = read_argument<std::string>(request, "path");
    if (!path) return responder.reject(path.error().message);
    auto file = resolve_store_path(ctx.data_dir(), *path);
    if (!file) return responder.reject(file.error().message);
    auto& registry = ctx.state().get<StoreRegistry>();
    std::lock_guard lock(registry.mutex);
    auto it = registry.open_stores.find(*file);
    bool open = it != registry.open_stores.end() && ctx.resources().get_as<Store>(it->second);
    responder.respond(BridgeResponse::ok(open ? json(it->second) : json(nullptr)));
  }

  static core::CommandTable command_table() {
    return {
        {"load", load},
        {"get_store", get_store},
        {"set", on_store([](CommandContext& ctx, Store& store, uint32_t rid,
                            const BridgeRequest& r) -> Result<json> {
           auto key = key_of(r);
           if (!key) return key.error();
           auto value = read_argument<json>(r, "value");
           if (!value) return value.error();
           announce(ctx, store, rid, store.set(*key, std::move(*value)));
           return json(nullptr);
         })},
        {"get", on_store([](CommandContext&, Store& store, uint32_t,
                            const BridgeRequest& r) -> Result<json> {
           auto key = key_of(r);
           if (!key) return key.error();
           auto value = store.get(*key);
           // The second element tells a stored null, [null, true], from a missing key, [null,
           // false].
           return json::array({value.value_or(nullptr), value.has_value()});
         })},
        {"has", on_store([](CommandContext&, Store& store, uint32_t,
                            const BridgeRequest& r) -> Result<json> {
           auto key = key_of(r);
           if (!key) return key.error();
           return json(store.has(*key));
         })},
        {"delete", on_store([](CommandContext& ctx, Store& store, uint32_t rid,
                               const BridgeRequest& r) -> Result<json> {
           auto key = key_of(r);
           if (!key) return key.error();
           auto changes = store.erase(*key);
           announce(ctx, store, rid, changes);
           // Answers false for a key that was not there, in which case no event was sent either.
           return json(!changes.empty());
         })},
        {"clear", on_store([](CommandContext& ctx, Store& store, uint32_t rid,
                              const BridgeRequest&) -> Result<json> {
           announce(ctx, store, rid, store.clear());
           return json(nullptr);
         })},
        {"reset", on_store([](CommandContext& ctx, Store& store, uint32_t rid,
                              const BridgeRequest&) -> Result<json> {
           announce(ctx, store, rid, store.reset());
           return json(nullptr);
         })},
        {"keys", on_store([](CommandContext&, Store& store, uint32_t,
                             const BridgeRequest&) -> Result<json> {
           json keys = json::array();
           for (const auto& [k, v] : store.entries().items()) keys.push_back(k);
           return keys;
         })},
        {"values", on_store([](CommandContext&, Store& store, uint32_t,
                               const BridgeRequest&) -> Result<json> {
           json values = json::array();
           for (const auto& [k, v] : store.entries().items()) values.push_back(v);
           return values;
         })},
        {"entries", on_store([](CommandContext&, Store& store, uint32_t,
                                const BridgeRequest&) -> Result<json> {
           json entries = json::array();
           for (const auto& [k, v] : store.entries().items()) entries.push_back({k, v});
           return entries;
         })},
        {"length",
         on_store([](CommandContext&, Store& store, uint32_t,
                     const BridgeRequest&) -> Result<json> { return json(store.length()); })},
        {"reload", on_store([](CommandContext& ctx, Store& store, uint32_t rid,
                               const BridgeRequest&) -> Result<json> {
           auto changes = store.reload();
           // On failure the page gets the error, the old entries remain and no event goes out.
           if (!changes) return changes.error();
           announce(ctx, store, rid, *changes);
           return json(nullptr);
         })},
        {"save", on_store([](CommandContext&, Store& store, uint32_t,
                             const BridgeRequest&) -> Result<json> {
           if (auto saved = store.save(); !saved) return saved.error();
           return json(nullptr);
         })},
    };
  }

  CommandHandler commands_;
};

}  // namespace

std::shared_ptr<Plugin> make_store_plugin() {
  return std::make_shared<StorePlugin>();
}

}  // namespace talmo
