#pragma once
// The `store` service: key-value stores kept as JSON files under the
// application's data directory, opened by path and held as app resources.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "plugins/plugin.h"
#include "runtime/resource_table.h"

namespace talmo {

inline constexpr std::string_view kStoreChangeEvent = "store://change";

// Turns a store's entries (a JSON object) into file contents and back.
using StoreSerializer = std::function<Result<std::string>(const nlohmann::json& entries)>;
using StoreDeserializer = std::function<Result<nlohmann::json>(std::string_view contents)>;

StoreSerializer json_store_serializer();      // pretty-printed, two-space indent
StoreDeserializer json_store_deserializer();  // a JSON object

// One key whose value a mutation changed; `value` is null when it no longer exists.
struct StoreChange {
  std::string key;
  nlohmann::json value;
  bool exists = false;
};

class Store final : public Resource {
 public:
  Store(std::filesystem::path file, nlohmann::json defaults, StoreSerializer serializer,
        StoreDeserializer deserializer);

  const std::filesystem::path& file() const { return file_; }

  std::vector<StoreChange> set(const std::string& key, nlohmann::json value);
  std::optional<nlohmann::json> get(const std::string& key) const;
  bool has(const std::string& key) const;
  std::vector<StoreChange> erase(const std::string& key);
  std::vector<StoreChange> clear();
  // Back to the defaults given at load.
  std::vector<StoreChange> reset();
  nlohmann::json entries() const;  // the whole object
  size_t length() const;

  // Replaces the entries with the file's (the defaults when there is no file).
  Result<std::vector<StoreChange>> reload();
  // Writes the entries to the file, replacing it in one step.
  Result<void> save() const;

 private:
  std::vector<StoreChange> replace_entries(nlohmann::json next);

  const std::filesystem::path file_;
  const nlohmann::json defaults_;
  const StoreSerializer serializer_;
  const StoreDeserializer deserializer_;
  mutable std::mutex mutex_;
  nlohmann::json entries_ = nlohmann::json::object();
};

// Placed in managed state at registration.
struct StoreRegistry {
  std::mutex mutex;
  std::map<std::filesystem::path, uint32_t> open_stores;  // store file → app resource id
  StoreSerializer default_serializer = json_store_serializer();
  StoreDeserializer default_deserializer = json_store_deserializer();
};

// The file for a page-given store path: relative paths are taken under
// `data_dir`; absolute ones must already lie inside it. `..` components, empty
// paths and NUL bytes are refused, so no store can reach outside.
Result<std::filesystem::path> resolve_store_path(const std::filesystem::path& data_dir,
                                                 std::string_view path);

std::shared_ptr<Plugin> make_store_plugin();

}  // namespace talmo
