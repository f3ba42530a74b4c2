#pragma once
// Native objects that pages hold by id (images, menus, a pending update, ...). Every
// resource belongs to the page load that made it: a page reaches only its own, and all of
// a page's resources are freed when that page goes away.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "shell/app/page_ref.h"

namespace shell {

// Base of every resource; the table holds them by shared pointer, so a command that is
// using one keeps it alive while the page closes it.
class Resource {
 public:
  virtual ~Resource() = default;
};

class ResourceTable {
 public:
  using Id = std::uint32_t;

  Id add(const PageRef& owner, std::shared_ptr<Resource> resource);

  // The resource with this id when it belongs to this page and is of type T.
  template <typename T>
  std::shared_ptr<T> get(const PageRef& owner, Id id) const {
    return std::dynamic_pointer_cast<T>(find(owner, id));
  }

  // Frees one resource; false when the page holds none with this id.
  bool close(const PageRef& owner, Id id);
  // Frees every resource of a page that has gone.
  void drop_page(const PageRef& owner);
  std::size_t size() const;

 private:
  std::shared_ptr<Resource> find(const PageRef& owner, Id id) const;

  struct Entry {
    PageRef owner;
    std::shared_ptr<Resource> resource;
  };
  mutable std::mutex mutex_;  // commands may add and look up from worker threads
  Id next_ = 1;
  std::map<Id, Entry> entries_;
};

}  // namespace shell
