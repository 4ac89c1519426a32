#pragma once
// Managed state: at most one value per type, placed once and looked up by
// type. Looking up a type that was never placed is a programming fault.

#include <map>
#include <memory>
#include <mutex>
#include <typeindex>

#include "base/fault.h"

namespace talmo {

class ManagedState {
 public:
  // Places `value` unless a value of that type exists; returns whether it was placed.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    return values_.emplace(std::type_index(typeid(T)), std::move(value)).second;
  }

  template <class T>
  std::shared_ptr<T> try_get() const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(std::type_index(typeid(T)));
    return it == values_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

  template <class T>
  T& get() const {
    if (auto value = try_get<T>()) return *value;
    fault(std::string("state of type `") + typeid(T).name() +
          "` was looked up but never placed in managed state");
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace talmo
