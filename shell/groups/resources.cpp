// The resources command group; it owns the table of page resources.

#include "shell/app/app.h"
#include "shell/app/resource_table.h"
#include "shell/groups/group_factories.h"

namespace shell::groups {
namespace {

class ResourcesGroup : public Plugin {
 public:
  explicit ResourcesGroup(std::shared_ptr<ResourceTable> table) : table_(std::move(table)) {}
  std::string_view name() const override { return "resources"; }
  void page_gone(const PageRef& page, const AppHandle&) override { table_->drop_page(page); }

 private:
  std::shared_ptr<ResourceTable> table_;
};

}  // namespace

std::unique_ptr<Plugin> resources_group(ManagedState& state) {
  state.emplace<ResourceTable>();
  return std::make_unique<ResourcesGroup>(state.get<ResourceTable>());
}

}  // namespace shell::groups
