/*
 * Adds paths in turn to one folder list through AddFolder and checks after each whether the list
 * grew.
 */
#include <gtest/gtest.h>

#include "settings/FieldValues.h"
#include "settings/FolderListCommands.h"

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
  // Shared by all rows, so their order matters: the count runs 1, 1, 2, 3, 4, or 1, 1, 1, 2, 3 on
  // Windows.
  FieldValues fields;
  int expected = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.added);
    AddFolder(fields, c.added);
    if (c.newEntry) ++expected;
    EXPECT_EQ(fields.FolderCount(), expected);
    // The first row must add an entry, or this index would be -1.
    EXPECT_FALSE(fields.FolderChecked(fields.FolderCount() - 1));
  }
}

}  // namespace
}  // namespace zelmor
