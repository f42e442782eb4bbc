/*
 * Checks MatchExtension against a table of names and extension lists, passing it the position of
 * the last dot as its callers must find it.
 */
#include <gtest/gtest.h>

#include "engine/MatchExtension.h"

namespace zelmor {
namespace {

TEST(MatchExtension, Table) {
  const struct {
    const char* name;
    const char* list;
    bool taken;
  } cases[] = {
      {"x.JPG", "jpg", true},
      {"x.png", "jpg; png", false},  // the blank belongs to the token
      {"x.png", "jpg,png", true},
      {"archive.tar.gz", "gz", true},
      {"archive.tar.gz", "tar", false},
      {"README", "jpg;", false},
      {".jpg", "jpg", true},
      {"name.", "jpg;", true},  // empty token against empty extension
      {"name.", "jpg", false},
      {"name.", "", true},
      {"x.jpg", "", false},
      {"x.jpeg", "jpg;jpeg", true},
      {"x.jp", "jpg", false},
      {"写真.JPG", "jpg", true},
      {"x.ÄBC", "äbc", false},  // only ASCII letters fold
  };
  for (const auto& c : cases) {
    const std::string_view name = c.name;
    // For archive.tar.gz the dot is at 11, leaving "gz". README has none, so npos is passed, which
    // must not match the empty token that "name." does.
    EXPECT_EQ(MatchExtension(name, name.rfind('.'), c.list), c.taken) << c.name << " in " << c.list;
  }
}

}  // namespace
}  // namespace zelmor
