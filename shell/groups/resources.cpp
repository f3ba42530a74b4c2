// The resources command group; it owns the table of page resources and frees them: one
// on request, all of a page's when the page goes.

#include <limits>

#include "shell/app/app.h"
#include "shell/app/resource_table.h"
#include "shell/groups/group_factories.h"
#include "shell/groups/image_resource.h"

namespace shell::groups {
namespace {

// Shares the ResourceTable that resources_group placed in the managed state. close is given the
// calling page along with the id, and a false answer is rejected with the same text an
// out-of-range id gets.
class ResourcesGroup : public Plugin {
 public:
  explicit ResourcesGroup(std::shared_ptr<ResourceTable> table) : table_(std::move(table)) {}
  std::string_view name() const override { return "resources"; }
  bool handles(std::string_view command) const override { return command == "close"; }
  void invoke(std::string_view command, CommandCall& call, const AppHandle&) override {
    CommandArgs args(command, call.payload);
    auto rid = resource_id(args, "rid");
    if (!rid) call.reply.reject(rid.error());
    else if (!table_->close(call.page, *rid)) call.reply.reject(no_resource_text(*rid));
    else call.reply.resolve(Json());
  }
  // Every resource the page still holds is dropped from the table in one step.
  void page_gone(const PageRef& page, const AppHandle&) override { table_->drop_page(page); }

 private:
  std::shared_ptr<ResourceTable> table_;
};

}  // namespace

std::expected<ResourceTable::Id, std::string> resource_id(const CommandArgs& args, std::string_view key) {
  auto value = args.u64(key);
  if (!value) return std::unexpected(value.error());
  // An id above the table's Id range cannot name any resource, so it is reported as missing, which
  // also lets the cast keep the value.
  if (*value > std::numeric_limits<ResourceTable::Id>::max()) return std::unexpected(no_resource_text(*value));
  return static_cast<ResourceTable::Id>(*value);
}

std::string no_resource_text(std::uint64_t id) { return "no resource with id " + std::to_string(id); }

std::unique_ptr<Plugin> resources_group(ManagedState& state) {
  // The table must be placed before get, and other groups reach the same table through the state.
  state.emplace<ResourceTable>();
  return std::make_unique<ResourcesGroup>(state.get<ResourceTable>());
}

}  // namespace shell::groups
