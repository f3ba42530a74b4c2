// The About panel's content comes from the package description and the bundle settings.

#include "shell/app/standard_menu.h"

#include <gtest/gtest.h>

namespace shell {
namespace {

TEST(StandardMenu, AboutShowsNameAndVersionAndNoAuthorOrCopyrightUnlessSet) {
  BuiltinConfig config;
  PackageDescription package{"Nerio", *SemanticVersion::parse("1.3.3"), "you", "d", "app"};
  platform::AboutInfo about = about_info(config, package);
  EXPECT_EQ(about.name, "Nerio");
  EXPECT_EQ(about.version, "1.3.3");
  EXPECT_FALSE(about.authors);
  EXPECT_FALSE(about.copyright);

  config.bundle.copyright = "(c) N";
  config.bundle.publisher = "N SRL";
  about = about_info(config, package);
  EXPECT_EQ(about.copyright, "(c) N");
  EXPECT_EQ(about.authors, "N SRL");
}

TEST(StandardMenu, MenusInOrderTitledWithTheProductName) {
  auto menus = standard_menu("Nerio");
  std::vector<std::string> titles;
  for (const auto& m : menus) titles.push_back(m.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"Nerio", "File", "Edit", "View", "Window", "Help"}));
  EXPECT_EQ(menus[0].items.size(), 5u);  // About, Services, Hide, Hide Others, Quit
  EXPECT_TRUE(menus[5].items.empty());
}

}  // namespace
}  // namespace shell
