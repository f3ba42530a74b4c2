#pragma once
// A group whose commands are not served yet: every call finds no handler.

#include <string>

#include "shell/app/plugin.h"

namespace shell::groups {

class NamedGroup : public Plugin {
 public:
  explicit NamedGroup(std::string name) : name_(std::move(name)) {}
  std::string_view name() const override { return name_; }

 private:
  std::string name_;
};

}  // namespace shell::groups
