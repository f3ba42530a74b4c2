/*
 * Keeps each resource under an id together with the PageRef that made it, all behind one mutex.
 * add hands out ids from a counter that starts at 1. find, close and drop_page match both the id
 * and the owner, so an id held by another page reads as absent. Resources that are taken out are
 * moved into locals declared before the lock, so their destructors run after the mutex is
 * released.
 */
#include "shell/app/resource_table.h"

#include <vector>

namespace shell {

ResourceTable::Id ResourceTable::add(const PageRef& owner, std::shared_ptr<Resource> resource) {
  std::lock_guard lock(mutex_);
  Id id = next_++;
  entries_.emplace(id, Entry{owner, std::move(resource)});
  return id;
}

std::shared_ptr<Resource> ResourceTable::find(const PageRef& owner, Id id) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(id);
  // A wrong owner gets the same answer as an unknown id, so a page cannot tell whether another
  // page holds that id.
  if (it == entries_.end() || it->second.owner != owner) return nullptr;
  return it->second.resource;
}

bool ResourceTable::close(const PageRef& owner, Id id) {
  std::shared_ptr<Resource> freed;  // released after the lock: a destructor may take time
  std::lock_guard lock(mutex_);
  auto it = entries_.find(id);
  if (it == entries_.end() || it->second.owner != owner) return false;
  freed = std::move(it->second.resource);
  entries_.erase(it);
  return true;
}

void ResourceTable::drop_page(const PageRef& owner) {
  // Declared before the lock so that it is destroyed after the lock is released.
  std::vector<std::shared_ptr<Resource>> freed;
  std::lock_guard lock(mutex_);
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->second.owner == owner) {
      freed.push_back(std::move(it->second.resource));
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
}

std::size_t ResourceTable::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace shell
