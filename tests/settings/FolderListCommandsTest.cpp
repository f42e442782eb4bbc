#include <gtest/gtest.h>

#include "settings/FormValues.h"
#include "settings/FolderListCommands.h"
#include "support/TempTree.h"

namespace zelmor {
namespace {

TEST(FolderListCommands, AFolderIsListedOnceByTheSystemsRuleForNames) {
#ifdef _WIN32
  const bool caseMatters = false;  // Windows names are the same in any case, Ä and ä too
#else
  const bool caseMatters = true;
#endif
  const struct {
    const char* added;
    bool newEntry;
  } cases[] = {
      {"/photos/Äpfel", true},
      {"/photos/Äpfel", false},
      {"/Photos/äPFEL", caseMatters},
      {"/photos/写真", true},
      {"/photos/写真 ", true},
  };
  FormFields fields;
  int expected = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.added);
    AddFolder(fields, c.added);
    if (c.newEntry) ++expected;
    EXPECT_EQ(fields.FolderCount(), expected);
    EXPECT_FALSE(fields.FolderChecked(fields.FolderCount() - 1));
  }
}

// The pickers open where the user is: at the folder given, at the nearest folder above
// it that still is one, or, with none, where the picker likes.
TEST(FolderListCommands, PickersOpenAtTheFolderOrTheNearestOneAbove) {
  test::TempTree tree;
  tree.Folder("photos/2024");
  tree.File("photos/note.txt");
  const struct {
    std::string given;
    std::string start;
  } cases[] = {
      {tree.Path("photos/2024"), tree.Path("photos/2024")},
      {tree.Path("photos/gone/deeper"), tree.Path("photos")},
      {tree.Path("photos/note.txt"), tree.Path("photos")},
      {"", ""},
      {"relative-name-nowhere", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(PickerStart(c.given), c.start) << c.given;

  FormFields fields;
  EXPECT_EQ(AddPickerStart(fields, -1), "");
  AddFolder(fields, tree.Path("photos"));
  AddFolder(fields, tree.Path("photos/2024"));
  EXPECT_EQ(AddPickerStart(fields, 0), tree.Path("photos"));
  EXPECT_EQ(AddPickerStart(fields, -1), tree.Path("photos/2024"));  // none selected: the last
}

}  // namespace
}  // namespace zelmor
