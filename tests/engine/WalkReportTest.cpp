/*
 * Checks how a report splits one run's events between the outcome's rows, its failures and the
 * progress counter, with and without a file list.
 */
#include "engine/WalkReport.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace zelmor {
namespace {

TEST(WalkReport, RowsAreKeptOnlyForARunThatListsItsFilesAndFailuresAlways) {
  for (const bool list : {true, false}) {
    SCOPED_TRACE(list ? "listed" : "not listed");
    RunOutcome outcome;
    RunProgress progress;
    WalkReport report(outcome, &progress, list);
    report.Row("/src/a.jpg").to = "/dest/IMG1.jpg";
    report.Row("/src/b.jpg").fate = FileFate::Left;
    report.Fail("/src/a.jpg", "move", EIO);

    ASSERT_EQ(outcome.failures.size(), 1u);
    EXPECT_EQ(outcome.failures[0].path, "/src/a.jpg");
    EXPECT_EQ(progress.failed.load(), 1u);
    // Row could still be called and written to above; without a list its rows are just not kept.
    if (!list) {
      EXPECT_TRUE(outcome.files.empty());
      continue;
    }
    // One row a file, however many stages tell of it.
    ASSERT_EQ(outcome.files.size(), 2u);
    EXPECT_EQ(outcome.files[0].path, "/src/a.jpg");
    EXPECT_EQ(outcome.files[0].to, "/dest/IMG1.jpg");
    // Fail reuses the row that Row made for this path: it keeps the destination and sets fate and
    // action.
    EXPECT_EQ(outcome.files[0].fate, FileFate::Failed);
    EXPECT_EQ(outcome.files[0].action, "move");
    EXPECT_EQ(outcome.files[1].fate, FileFate::Left);
  }
}

}  // namespace
}  // namespace zelmor
