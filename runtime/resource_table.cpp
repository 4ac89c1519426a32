/*
 * Keeps shared pointers to native objects in a map, under ids from one atomic counter, and takes
 * the table's mutex for each access. A lookup returns a shared pointer, so an object closed
 * meanwhile lives until its last holder lets go.
 */
#include "runtime/resource_table.h"

#include <atomic>

namespace talmo {

uint32_t next_resource_id() {
  static std::atomic<uint32_t> counter{1};
  // fetch_add returns the value before the increment, so the first id is 1.
  return counter.fetch_add(1);
}

uint32_t ResourceTable::add(std::shared_ptr<Resource> resource) {
  uint32_t id = next_resource_id();
  std::lock_guard lock(mutex_);
  resources_.emplace(id, std::move(resource));
  return id;
}

std::shared_ptr<Resource> ResourceTable::get(uint32_t id) const {
  std::lock_guard lock(mutex_);
  auto it = resources_.find(id);
  return it == resources_.end() ? nullptr : it->second;
}

bool ResourceTable::close(uint32_t id) {
  std::lock_guard lock(mutex_);
  return resources_.erase(id) > 0;
}

void ResourceTable::clear() {
  // Release outside the lock: a resource's destructor may look at tables.
  std::map<uint32_t, std::shared_ptr<Resource>> released;
  {
    std::lock_guard lock(mutex_);
    released.swap(resources_);
  }
}

size_t ResourceTable::size() const {
  std::lock_guard lock(mutex_);
  return resources_.size();
}

}  // namespace talmo
