// The menu model: shortcut texts, predefined items, and the nesting rules that keep a
// menu from holding itself.

#include <gtest/gtest.h>

#include "shell/groups/menu_node.h"

namespace shell::groups {
namespace {

// One accelerator case: the text, the four modifier flags expected, and the key name it should
// read as.
struct Shortcut {
  const char* text;
  bool control, shift, alt, super;
  const char* key;
};

// CmdOrCtrl and CommandOrControl set control, Cmd sets super and Option sets alt. Names are read
// regardless of case, with esc and return read as Escape and Enter. Both "Plus" and a bare "+"
// after the separator give "+", and a single letter is lowercased.
TEST(MenuAccelerator, ModifiersAndKeysAreRead) {
  const Shortcut cases[] = {
      {"CmdOrCtrl+Shift+N", true, true, false, false, "n"},
      {"CommandOrControl+O", true, false, false, false, "o"},
      {"Ctrl+Alt+Delete", true, false, true, false, "Delete"},
      {"Cmd+Option+F12", false, false, true, true, "F12"},
      {"Super+esc", false, false, false, true, "Escape"},
      {"shift+return", false, true, false, false, "Enter"},
      {"Ctrl+Plus", true, false, false, false, "+"},
      {"Ctrl++", true, false, false, false, "+"},
      {"Alt+,", false, false, true, false, ","},
      {"PageDown", false, false, false, false, "PageDown"},
      {"F1", false, false, false, false, "F1"},
      {"Ctrl+7", true, false, false, false, "7"},
  };
  for (const Shortcut& c : cases) {
    SCOPED_TRACE(c.text);
    auto a = parse_accelerator(c.text);
    ASSERT_TRUE(a) << a.error();
    EXPECT_EQ(a->control, c.control);
    EXPECT_EQ(a->shift, c.shift);
    EXPECT_EQ(a->alt, c.alt);
    EXPECT_EQ(a->super, c.super);
    EXPECT_EQ(a->key, c.key);
  }
}

// Every part before the last is read as a modifier, so "K+Ctrl" fails on K. F0 and F25 are refused
// as keys, as is a space. Each text quotes the whole input, then the part at fault.
TEST(MenuAccelerator, WrongTextsAreRefusedWithTheReason) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "invalid accelerator ``: no key"},
      {"Ctrl+", "invalid accelerator `Ctrl+`: no key"},
      {"Hyper+K", "invalid accelerator `Hyper+K`: unknown modifier `Hyper`"},
      {"Ctrl+F25", "invalid accelerator `Ctrl+F25`: unknown key `F25`"},
      {"Ctrl+F0", "invalid accelerator `Ctrl+F0`: unknown key `F0`"},
      {"Ctrl+Fx", "invalid accelerator `Ctrl+Fx`: unknown key `Fx`"},
      {"Ctrl+AB", "invalid accelerator `Ctrl+AB`: unknown key `AB`"},
      {"Ctrl+ ", "invalid accelerator `Ctrl+ `: unknown key ` `"},
      {"K+Ctrl", "invalid accelerator `K+Ctrl`: unknown modifier `K`"},
  };
  for (const auto& [text, error] : cases) {
    auto a = parse_accelerator(text);
    ASSERT_FALSE(a) << text;
    EXPECT_EQ(a.error(), error);
  }
}

// Quit's text takes the app name given as the second argument, SelectAll gets a space, and
// Separator has no action.
TEST(MenuPredefined, NamesGiveActionsAndTexts) {
  auto quit = predefined_item("Quit", "Nerio");
  ASSERT_TRUE(quit);
  EXPECT_EQ(quit->action, platform::MenuAction::quit);
  EXPECT_EQ(quit->text, "Quit Nerio");
  auto all = predefined_item("SelectAll", "Nerio");
  ASSERT_TRUE(all);
  EXPECT_EQ(all->text, "Select All");
  auto separator = predefined_item("Separator", "Nerio");
  ASSERT_TRUE(separator);
  EXPECT_TRUE(separator->separator);
  EXPECT_FALSE(separator->action);
  EXPECT_FALSE(predefined_item("copy", "Nerio")) << "names are case-sensitive";
}

TEST(MenuNodes, NestingAndLookUp) {
  auto root = std::make_shared<MenuNode>();
  root->kind = MenuNode::Kind::menu;
  auto sub = std::make_shared<MenuNode>();
  sub->kind = MenuNode::Kind::submenu;
  auto inner = std::make_shared<MenuNode>();
  inner->kind = MenuNode::Kind::submenu;
  inner->id = "inner";
  auto item = std::make_shared<MenuNode>();
  item->id = "item";
  ASSERT_TRUE(sub->insert(0, {inner}));
  ASSERT_TRUE(inner->insert(0, {item}));
  ASSERT_TRUE(root->insert(0, {sub}));
  // is_in counts a node as inside itself and looks through nesting: item sits two levels below
  // sub.
  EXPECT_TRUE(sub->is_in(*sub));
  EXPECT_TRUE(item->is_in(*sub));
  EXPECT_FALSE(sub->is_in(*inner)) << "a submenu does not hold the menu around it";
  // Inserting a submenu into itself, or into a menu nested inside it, gives the same error.
  EXPECT_EQ(sub->insert(0, {sub}).error(), "a submenu cannot be an item of itself");
  EXPECT_EQ(inner->insert(1, {sub}).error(), "a submenu cannot be an item of itself") << "nor of a menu inside it";
  EXPECT_EQ(inner->items().size(), 1u) << "a refused insert changes nothing";
  // find searches the whole tree by id and returns nullptr when no node has it.
  EXPECT_EQ(root->find("item"), item);
  EXPECT_EQ(root->find("inner"), inner);
  EXPECT_EQ(root->find("none"), nullptr);
  // The snapshot: a submenu entry per submenu, items inside.
  auto entries = root->entries();
  // root is a menu, so the snapshot lists its items with no entry for root itself; sub and inner
  // each become a submenu entry holding their children.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].kind, platform::PageMenuEntry::Kind::submenu);
  ASSERT_EQ(entries[0].children.size(), 1u);
  ASSERT_EQ(entries[0].children[0].children.size(), 1u);
  EXPECT_EQ(entries[0].children[0].children[0].kind, platform::PageMenuEntry::Kind::item);
}

}  // namespace
}  // namespace shell::groups
