// The event command group.

#include "shell/groups/group_factories.h"
#include "shell/groups/named_group.h"

namespace shell::groups {

std::unique_ptr<Plugin> event_group(ManagedState&) { return std::make_unique<NamedGroup>("event"); }

}  // namespace shell::groups
