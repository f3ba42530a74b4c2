#pragma once
// Values the application manages for its commands: one value per type.

#include <memory>
#include <typeindex>
#include <unordered_map>

namespace shell {

class ManagedState {
 public:
  // Places a value; a second value of the same type is refused (returns false).
  template <typename T>
  bool manage(T value) {
    return values_.try_emplace(typeid(T), std::make_shared<T>(std::move(value))).second;
  }
  template <typename T, typename... Args>
  bool emplace(Args&&... args) {
    return values_.try_emplace(typeid(T), std::make_shared<T>(std::forward<Args>(args)...)).second;
  }
  template <typename T>
  std::shared_ptr<T> get() const {
    auto it = values_.find(typeid(T));
    return it == values_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

 private:
  std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace shell
