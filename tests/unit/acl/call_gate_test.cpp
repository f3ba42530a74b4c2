// The call gate over the program's tables, as one table of calls.

#include "shell/acl/call_gate.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "acl_test_capabilities.h"

namespace shell::acl {
namespace {

// The key every gate in this fixture expects; a row sends it unless the row names its own, and the
// last rows show that a one-character prefix or a trailing space still drops the call.
constexpr std::string_view key = "per-run-key-3f9a";

// Every group but tray, handling every command of its manifest, except the
// updater's download_and_install, and the channel group's fetch.
class FakeInstalled : public InstalledCommands {
 public:
  // The installed groups come from the manifests: a name like "core:path" loses its five-character
  // prefix and becomes "path", and every command in any permission's allow list becomes a command
  // that group handles.
  FakeInstalled() {
    for (const auto& [group, manifest] : build_manifest_table()) {
      std::string name = group.starts_with("core:") ? group.substr(5) : group;
      // Skipping tray leaves no installed tray group, so the granted plugin:tray|new row gets
      // "plugin tray not found".
      if (name == "core" || name == "tray" || name == "log") continue;
      for (const auto& [id, definition] : manifest.permissions)
        for (const std::string& command : definition.allow) groups_[name].insert(command);
    }
    // The group still exists, so this row is refused with "Command download_and_install not found"
    // and not with the missing-group text.
    groups_["updater"].erase("download_and_install");
    // insert creates the channel group if no manifest did, so the fetch rows find a handler.
    groups_["channel"].insert("fetch");
  }
  bool has_group(std::string_view group) const override { return groups_.contains(std::string(group)); }
  // A missing group and a group without the command both return false; has_group is what separates
  // the two rejection texts.
  bool handles(std::string_view group, std::string_view command) const override {
    auto it = groups_.find(std::string(group));
    return it != groups_.end() && it->second.contains(std::string(command));
  }

 private:
  std::map<std::string, std::set<std::string>> groups_;
};

// One row of the table: a call's command, window label, page and key, with the outcome expected
// for it.
struct GateCase {
  const char* command;
  const char* window;
  const char* page;         // page URL or Origin header
  const char* expected;     // "group", "program", "drop" or the rejection text
  // -1 leaves the count unchecked; the test compares it only when it is zero or more.
  int grants = -1;          // for "group": how many grants travel with the call
  // Copied into the fixture's held flag before the call, and the authority's callback returns that
  // flag.
  bool port_held = true;
  const char* key = nullptr;  // the call's key when not the right one
};

// gtest's printer finds this overload, so each SCOPED_TRACE names the failing row.
void PrintTo(const GateCase& c, std::ostream* os) {
  *os << c.command << " / " << c.window << " / " << c.page << (c.port_held ? "" : " / port not held");
}

class Gate : public testing::Test {
 protected:
  // Members initialize in declaration order, so installed and authority exist before gate is built
  // from them; moving gate above them would make create use an unbuilt authority.
  Gate()
      : authority(make_runtime_authority(acl_test::program_tables(), [this] { return held; }).value()),
        gate(CallGate::create(*authority, installed,
                              {.invocation_key = std::string(key),
                               .serves_internal_scheme = true,
                               .custom_schemes = {"nerio-ext"},
                               .program_commands = program_command_rule(acl_test::program_tables())})
                 .value()) {}

  // The authority's callback reads this through the captured this on each decision, so a row can
  // change port ownership without rebuilding the gate.
  bool held = true;
  FakeInstalled installed;
  std::unique_ptr<RuntimeAuthority> authority;
  CallGate gate;
};

// Only a group decision writes grants, so the count stays -1 for the other outcomes; any
// alternative other than drop, reject and group reads as "program".
std::string describe(const GateDecision& decision, int& grants) {
  if (std::holds_alternative<gate::Drop>(decision)) return "drop";
  if (auto* reject = std::get_if<gate::Reject>(&decision)) return reject->reason;
  if (auto* group = std::get_if<gate::ToGroup>(&decision)) {
    grants = static_cast<int>(group->grants.size());
    return "group";
  }
  return "program";
}


constexpr const char* check = "plugin:updater|check";
constexpr const char* check_refused = "Command plugin:updater|check not allowed by ACL";
constexpr const char* keep_awake_refused = "Command set_keep_awake not allowed by ACL";

// The rows show that a remote grant matches scheme, host and port but not path, so https, no port,
// port 80 or 1431, and [::1] are refused. check carries 1 grant because a page matches one entry
// of its list; reveal_item_in_dir carries 2 because its list appears twice. Own commands pass only
// from window main on the listed remote pages, while the internal page passes any name from any
// window.
const GateCase calls[] = {
    // The three origins, as page URLs and as an Origin header.
    GateCase{check, "main", "http://localhost:1430/dashboard", "group", 1},
    GateCase{check, "main", "http://localhost:1430", "group", 1},
    GateCase{check, "main", "http://127.0.0.1:1430/start", "group", 1},
    GateCase{check, "main", "http://localhost:3000/login", "group", 1},
    GateCase{check, "main", "weft://localhost/index.html", "group", 1},
    // Other schemes, hosts and ports.
    GateCase{check, "main", "https://localhost:1430/dashboard", check_refused},
    GateCase{check, "main", "http://localhost/dashboard", check_refused},
    GateCase{check, "main", "http://localhost:80/dashboard", check_refused},
    GateCase{check, "main", "http://localhost:1431/dashboard", check_refused},
    GateCase{check, "main", "http://[::1]:1430/start", check_refused},
    GateCase{check, "main", "http://evil.example/", check_refused},
    GateCase{check, "main", "weft://evil/", check_refused},
    GateCase{check, "main", "null", check_refused},
    GateCase{check, "main", "not a url", check_refused},
    GateCase{check, "main", "nerio-ext://anything/", "group", 1},
    // Window labels.
    GateCase{check, "Main", "http://localhost:1430/dashboard", check_refused},
    GateCase{check, "main2", "http://localhost:1430/dashboard", check_refused},
    GateCase{check, "Main", "weft://localhost/", check_refused},
    // Commands without a key, and plugin names that are not keys.
    GateCase{"plugin:opener|open_path", "main", "http://localhost:1430/", "Command plugin:opener|open_path not allowed by ACL"},
    GateCase{"plugin:window|close", "main", "http://localhost:1430/", "Command plugin:window|close not allowed by ACL"},
    GateCase{"plugin:log|log", "main", "weft://localhost/", "Command plugin:log|log not allowed by ACL"},
    GateCase{"plugin:updater", "main", "http://localhost:1430/", "Command plugin:updater not allowed by ACL"},
    GateCase{"plugin:updater|check|x", "main", "http://localhost:1430/", "Command plugin:updater|check|x not allowed by ACL"},
    // Granted, but the group is missing or does not handle the command.
    GateCase{"plugin:tray|new", "main", "http://localhost:1430/", "plugin tray not found"},
    GateCase{"plugin:updater|download_and_install", "main", "http://localhost:1430/", "Command download_and_install not found"},
    // A key granted twice: passes once, with both covering grants.
    GateCase{"plugin:opener|reveal_item_in_dir", "main", "http://localhost:1430/", "group", 2},
    GateCase{"plugin:opener|reveal_item_in_dir", "main", "weft://localhost/", "group", 2},
    GateCase{"plugin:opener|reveal_item_in_dir", "main2", "http://localhost:1430/", "Command plugin:opener|reveal_item_in_dir not allowed by ACL"},
    GateCase{"plugin:app|toolkit_version", "main", "http://localhost:3000/", "group", 1},
    // The channel-data fetch goes on whatever the tables say.
    GateCase{"plugin:channel|fetch", "main", "http://localhost:1430/", "group", 0},
    GateCase{"plugin:channel|fetch", "other", "http://evil.example/", "group", 0},
    GateCase{"plugin:channel|fetchx", "main", "http://localhost:1430/", "Command plugin:channel|fetchx not allowed by ACL"},
    // The program's own commands.
    GateCase{"set_keep_awake", "main", "http://localhost:1430/admin/vignete", "program"},
    GateCase{"pkcs11_sign", "main", "http://127.0.0.1:1430/", "program"},
    GateCase{"set_order_alarm", "main", "http://localhost:3000/", "program"},
    GateCase{"set_keep_awake", "main", "https://localhost:1430/admin/vignete", keep_awake_refused},
    GateCase{"set_keep_awake", "main", "http://localhost:1431/", keep_awake_refused},
    GateCase{"set_keep_awake", "main", "http://[::1]:1430/", keep_awake_refused},
    GateCase{"set_keep_awake", "main", "http://evil.example/", keep_awake_refused},
    GateCase{"set_keep_awake", "Main", "http://localhost:1430/", keep_awake_refused},
    GateCase{"set_keep_awake", "other", "weft://localhost/", "program"},
    GateCase{"no_such_command", "main", "http://localhost:1430/", "Command no_such_command not allowed by ACL"},
    GateCase{"no_such_command", "main", "weft://localhost/", "program"},
    // Loopback pages while this process does not hold the port.
    GateCase{check, "main", "http://localhost:1430/", check_refused, -1, false},
    GateCase{check, "main", "http://127.0.0.1:1430/", check_refused, -1, false},
    GateCase{"set_keep_awake", "main", "http://localhost:1430/", keep_awake_refused, -1, false},
    GateCase{"set_keep_awake", "main", "http://127.0.0.1:1430/", keep_awake_refused, -1, false},
    GateCase{check, "main", "http://localhost:3000/", "group", 1, false},
    GateCase{"set_keep_awake", "main", "http://localhost:3000/", "program", -1, false},
    GateCase{check, "main", "weft://localhost/", "group", 1, false},
    // The invocation key.
    GateCase{check, "main", "http://localhost:1430/", "drop", -1, true, "wrong"},
    GateCase{check, "main", "http://localhost:1430/", "drop", -1, true, ""},
    GateCase{"set_keep_awake", "main", "weft://localhost/", "drop", -1, true, "per-run-key-3f9"},
    GateCase{check, "main", "http://localhost:1430/", "drop", -1, true, "per-run-key-3f9a "}};

// One gate serves every row and only held changes between rows. With held false, the two port-1430
// origins are refused for both kinds of command, while localhost:3000 and the internal page still
// pass.
TEST_F(Gate, DecidesEachCall) {
  for (const GateCase& c : calls) {
    SCOPED_TRACE(testing::PrintToString(c));
    held = c.port_held;
    int grants = -1;
    const GateDecision decision =
        gate.decide({.command = c.command, .window = c.window, .webview = c.window, .page_url = c.page,
                     .invocation_key = c.key ? std::string_view(c.key) : key});
    EXPECT_EQ(describe(decision, grants), c.expected);
    if (c.grants >= 0) {
      EXPECT_EQ(grants, c.grants);
    }
  }
}

// The gate has no program_commands and key "k"; the command splits at the colon and bar into group
// path and command join, and the weft page's single grant is marked internal.
TEST(GateParts, GroupAndCommandTravel) {
  FakeInstalled installed;
  auto authority = make_runtime_authority(acl_test::program_tables(), [] { return true; }).value();
  auto gate = CallGate::create(*authority, installed, {.invocation_key = "k", .serves_internal_scheme = true}).value();
  auto decision = gate.decide({"plugin:path|join", "main", "main", "weft://localhost/", "k"});
  auto* group = std::get_if<gate::ToGroup>(&decision);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->group, "path");
  EXPECT_EQ(group->command, "join");
  ASSERT_EQ(group->grants.size(), 1u);
  EXPECT_EQ(group->grants[0].page, CommandGrant::Page::internal);
}

// An address at the internal scheme proves nothing by itself: a failed load or an error
// page shows the address it failed on. Such a page is internal only while the shell
// serves that scheme, and never when its load failed.
TEST(GateParts, InternalOnlyWhenTheShellServedThePage) {
  FakeInstalled installed;
  auto authority = make_runtime_authority(acl_test::program_tables(), [] { return true; }).value();
  // The two gates share one authority and differ only in serving the internal scheme.
  auto unserved = CallGate::create(*authority, installed, {.invocation_key = "k"}).value();
  auto served = CallGate::create(*authority, installed, {.invocation_key = "k", .serves_internal_scheme = true}).value();
  struct Case {
    const CallGate& gate;
    bool page_failed;
    const char* expected;
  } cases[] = {
      {unserved, false, "Command no_such_command not allowed by ACL"},
      {unserved, true, "Command no_such_command not allowed by ACL"},
      {served, true, "Command no_such_command not allowed by ACL"},
      {served, false, "program"},
  };
  for (const Case& c : cases) {
    int grants = -1;
    CallInput input{.command = "no_such_command", .window = "main", .webview = "main",
                    .page_url = "weft://localhost/x", .invocation_key = "k", .page_failed = c.page_failed};
    EXPECT_EQ(describe(c.gate.decide(input), grants), c.expected);
    input.command = check;
    // "program" on the first call means the page counted as internal, so check must then reach its
    // group; any other first result means check is refused.
    EXPECT_EQ(describe(c.gate.decide(input), grants), std::string(c.expected) == "program" ? "group" : check_refused);
  }
  // A failed remote page is still judged by its address.
  CallInput remote{.command = check, .window = "main", .webview = "main", .page_url = "http://localhost:1430/",
                   .invocation_key = "k", .page_failed = true};
  int grants = -1;
  // A remote address is judged by its origin even when its load failed.
  EXPECT_EQ(describe(unserved.decide(remote), grants), "group");
}

// Empty keys never match, even each other; otherwise the whole key must match, as the differing,
// shorter and longer keys show.
TEST(GateParts, EmptyExpectedKeyDropsEverything) {
  EXPECT_FALSE(invocation_keys_equal("", ""));
  EXPECT_TRUE(invocation_keys_equal("abc", "abc"));
  EXPECT_FALSE(invocation_keys_equal("abc", "abd"));
  EXPECT_FALSE(invocation_keys_equal("abc", "ab"));
  EXPECT_FALSE(invocation_keys_equal("abc", "abcd"));
}

// make_runtime_authority succeeds without a port callback here. The gate alone fails when the
// own-command rule holds an unclosed '[' pattern or a page address without a scheme.
TEST(GateParts, BadRuleFailsToCreate) {
  FakeInstalled installed;
  auto authority = make_runtime_authority(acl_test::program_tables(), nullptr).value();
  EXPECT_FALSE(CallGate::create(*authority, installed, {.program_commands = {{}, {"[main"}, {}}}).has_value());
  EXPECT_FALSE(CallGate::create(*authority, installed, {.program_commands = {{}, {}, {"localhost"}}}).has_value());
}

}  // namespace
}  // namespace shell::acl
