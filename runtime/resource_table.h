#pragma once
// Handles that pages hold on native objects (images, menus, stores...).

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace talmo {

class Resource {
 public:
  virtual ~Resource() = default;
};

class ResourceTable {
 public:
  uint32_t add(std::shared_ptr<Resource> resource);
  std::shared_ptr<Resource> get(uint32_t id) const;
  template <class T>
  std::shared_ptr<T> get_as(uint32_t id) const {
    return std::dynamic_pointer_cast<T>(get(id));
  }
  // Removes one handle; false when there is none.
  bool close(uint32_t id);
  void clear();
  size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::map<uint32_t, std::shared_ptr<Resource>> resources_;
};

// Resource ids come from one process-wide counter, so an id names one object
// whatever table holds it.
uint32_t next_resource_id();

}  // namespace talmo
