// The path command group.

#include "shell/groups/group_factories.h"
#include "shell/groups/named_group.h"

namespace shell::groups {

std::unique_ptr<Plugin> path_group(ManagedState&) { return std::make_unique<NamedGroup>("path"); }

}  // namespace shell::groups
