#include <gtest/gtest.h>

#include <unistd.h>

#include "app/DirectorySwitch.h"
#include "support/TempTree.h"

namespace zelmor {
namespace {

TEST(DirectorySwitch, WhereTheSwitchIsFound) {
  const struct {
    const char* text;
    int count;
  } cases[] = {{"-h", 1},       {"/H", 1},      {"-h more text", 1}, {"-hx", 0},   {"-h\t", 0},
               {"", 0},         {"x/h", 1},     {"--h", 1},          {"-h -h", 2}, {"h", 0},
               {"-", 0},        {"a -H b", 1},  {"-h/h", 1},         {"/h /h x", 2}};
  for (const auto& c : cases) EXPECT_EQ(CountDirectorySwitches(c.text), c.count) << '"' << c.text << '"';
}

TEST(DirectorySwitch, CommandLineTextJoinsTheArguments) {
  const char* argv[] = {"/usr/bin/zelmor", "-h", "x"};
  EXPECT_EQ(CommandLineText(3, argv), "-h x");
  EXPECT_EQ(CommandLineText(1, argv), "");
}

TEST(DirectorySwitch, MakesTheProgramFolderCurrent) {
  test::TempTree program;
  test::TempTree start;
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(::chdir(start.root().c_str()), 0);
  ApplyDirectorySwitch("-hx", program.root());
  char now[4096];
  ASSERT_NE(::getcwd(now, sizeof now), nullptr);
  EXPECT_EQ(std::string(now), start.root());
  ApplyDirectorySwitch("a /h", program.root());
  ASSERT_NE(::getcwd(now, sizeof now), nullptr);
  EXPECT_EQ(std::string(now), program.root());
  ASSERT_EQ(::chdir(cwd), 0);
}

}  // namespace
}  // namespace zelmor
