// The program's tables as a release build compiles them: the web client's development
// server is not granted, so a page there is judged like any other remote page.

#include <gtest/gtest.h>

#include "acl_release_capabilities.h"
#include "acl_test_capabilities.h"
#include "shell/acl/call_gate.h"

namespace shell::acl {
namespace {

class NothingInstalled : public InstalledCommands {
 public:
  bool has_group(std::string_view) const override { return true; }
  bool handles(std::string_view, std::string_view) const override { return true; }
};

std::string decide(const CapabilityConstants& tables, std::string_view command, std::string_view page) {
  auto authority = make_runtime_authority(tables, [] { return true; }).value();
  NothingInstalled installed;
  auto gate = CallGate::create(*authority, installed, {.invocation_key = "k", .program_commands = program_command_rule(tables)})
                  .value();
  GateDecision decision = gate.decide({.command = command, .window = "main", .webview = "main", .page_url = page,
                                       .invocation_key = "k"});
  if (auto* reject = std::get_if<gate::Reject>(&decision)) return reject->reason;
  return std::holds_alternative<gate::Drop>(decision) ? "drop" : "passes";
}

TEST(ReleaseTables, TheDevelopmentServerIsRefused) {
  const auto& release = acl_release::program_tables();
  const auto& development = acl_test::program_tables();
  struct Case {
    const char* command;
    const char* page;
    const char* release;
    const char* development;
  } cases[] = {
      {"plugin:updater|check", "http://localhost:3000/login", "Command plugin:updater|check not allowed by ACL", "passes"},
      {"pkcs11_discover", "http://localhost:3000/", "Command pkcs11_discover not allowed by ACL", "passes"},
      {"set_alarm_active", "http://localhost:3000/admin", "Command set_alarm_active not allowed by ACL", "passes"},
      {"plugin:updater|check", "http://localhost:1430/", "passes", "passes"},
      {"pkcs11_discover", "http://127.0.0.1:1430/", "passes", "passes"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decide(release, c.command, c.page), c.release) << c.command << " " << c.page;
    EXPECT_EQ(decide(development, c.command, c.page), c.development) << c.command << " " << c.page;
  }
}

TEST(ReleaseTables, EveryKeyKeepsItsOtherGrants) {
  auto authority = make_runtime_authority(acl_release::program_tables(), [] { return true; }).value();
  auto grants = authority->check_access("plugin:opener|reveal_item_in_dir", "main", "main",
                                        page_origin_from_url("http://127.0.0.1:1430/"));
  ASSERT_TRUE(grants);
  EXPECT_EQ(grants->size(), 2u) << "granted twice, as in the development build";
}

}  // namespace
}  // namespace shell::acl
