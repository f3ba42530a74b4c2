// The menu command group.

#include "shell/groups/group_factories.h"
#include "shell/groups/named_group.h"

namespace shell::groups {

std::unique_ptr<Plugin> menu_group(ManagedState&) { return std::make_unique<NamedGroup>("menu"); }

}  // namespace shell::groups
