#include <gtest/gtest.h>

#include <set>
#include <string>

#include "support/Photos.h"
#include "support/WalkHarness.h"

namespace zelmor {
namespace {

TEST(HostileFiles, AFileThatCrashesTheMetadataLibraryCostsItsDateAndNotTheRun) {
  // exiv2 writes past a buffer on this file, whatever it is named: in the process that
  // moves files, ten of them would end the run. Read out of process, each is "no capture
  // date (unreadable)", named in the report, moved by its creation time, and the photos
  // around them keep their dates.
  test::WalkHarness h;
  const std::string hostile = test::PhotoBytes("hostile/riff_overflow.wav");
  std::set<std::string> unreadable;
  for (int i = 0; i < 10; ++i) {
    const std::string name = "src/hostile" + std::to_string(i) + (i % 3 == 0 ? ".JPG" : i % 3 == 1 ? ".mp4" : ".wav");
    h.tree.File(name, hostile);
    unreadable.insert(h.tree.Path(name));
  }
  for (int i = 0; i < 20; ++i) {
    h.tree.File("src/photo" + std::to_string(i) + ".jpg", test::PhotoBytes("other/Canon_40D.jpg"));
  }
  h.texts.extList = "jpg;mp4;wav";
  h.settings.DateSource = 1;
  h.settings.swDate0 = 1;
  h.texts.from = {"1990", "1", "1"};
  h.Run();
  EXPECT_TRUE(h.outcome.failures.empty());
  EXPECT_EQ(h.outcome.taken, 30u);
#ifdef _WIN32
  // exiv2 as built for Windows reads it without writing past the buffer (the reader's
  // guarded heap would end it): the files have no date. A reader that crashes or hangs is
  // tested there with a fake one (DateReaderPoolTest.cpp).
  std::set<std::string> undated(h.outcome.fellBack.begin(), h.outcome.fellBack.end());
  undated.insert(h.outcome.unreadable.begin(), h.outcome.unreadable.end());
  EXPECT_EQ(undated, unreadable);
#else
  EXPECT_EQ(std::set<std::string>(h.outcome.unreadable.begin(), h.outcome.unreadable.end()), unreadable);
  EXPECT_EQ(h.outcome.unreadable.size(), 10u);
#endif
  std::size_t captured = 0;
  for (const FileRow* t : test::TakenWithDates(h.outcome)) {
    if (t->date.origin != DateOrigin::Capture) continue;
    ++captured;
    EXPECT_EQ(t->date.captured, (WallClock{2008, 5, 30, 15, 56, 1}));
  }
  EXPECT_EQ(captured, 20u);
}

}  // namespace
}  // namespace zelmor
