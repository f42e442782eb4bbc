#include "engine/DestinationLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "engine/fs/NativeFileSystem.h"
#include "engine/platform/Platform.h"
#include "support/TempTree.h"

namespace zelmor {
namespace {

using test::TempTree;

// 2024-03-17 12:00 and 2024-04-02 12:00 on the local clock, as LocalSeconds counts.
constexpr std::int64_t kMarch17 = 1710676800;
constexpr std::int64_t kApril2 = 1712059200;

// A destination "dest" open as a run holds it, and the layout of a run into it.
struct Layout {
  Layout(FolderLayout folders, std::int32_t partSize) {
    tree.Folder("dest");
    params.Layout = folders;
    params.PartSize = partSize;
    params.DestPath = tree.Path("dest") + platform::kSeparator;
    params.DestTail = params.DestPath.size();
  }
  void Open() {
    fs::Dir dir = fs::kNoDir;
    ASSERT_EQ(fs.OpenFolder(fs::kCurrentDir, tree.Path("dest"), true, dir), 0);
    destination = fs::FolderHandle(fs, dir);
  }
  // Where a file named `name` (the serial name, with its numbered folder where the layout
  // numbers the destination's own folders) of the moment `when` goes, below the destination.
  std::string Place(const std::string& name, const std::optional<std::int64_t>& when, int& err) {
    params.DestPath.resize(params.DestTail);
    params.DestPath += platform::NativeSeparators(name);
    fs::Dir base = fs::kNoDir;
    std::size_t nameStart = 0;
    err = layout.TargetFolder(fs::kNoDir, when, base, nameStart);
    if (err != 0) return {};
    const std::string target = params.DestPath.substr(nameStart);
    EXPECT_EQ(fs.MakeFolder(base, target), 0);  // stands for the file placed there
    layout.Placed();
    // Told with "/" between the names, as the cases are written.
    std::string below = layout.BelowDestination(target);
    std::replace(below.begin(), below.end(), platform::kSeparator, '/');
    return below;
  }

  TempTree tree;
  fs::NativeFileSystem fs;
  RunParameters params;
  fs::FolderHandle destination;
  RunOutcome outcome;
  WalkReport report{outcome, nullptr};
  Finisher finisher{fs, report, destination, true, false};
  std::vector<fs::FolderId> claimed;
  DestinationLayout layout{fs, params, true, destination, finisher,
                           [this](const fs::FolderId& id) { claimed.push_back(id); }};
};

TEST(DestinationLayout, FilesGoIntoTheFolderOfTheirLayoutMadeWhenTheFirstNeedsIt) {
  struct Case {
    const char* what;
    FolderLayout folders;
    std::int32_t partSize;
    std::vector<std::string> before;  // folders an earlier run left, with one file each
    // Each file: its serial name and moment, and where it goes.
    std::vector<std::pair<std::string, std::optional<std::int64_t>>> files;
    std::vector<std::string> placed;
  };
  const std::vector<Case> cases = {
      {"the destination itself", FolderLayout::Numbered, 0, {}, {{"A1.jpg", kMarch17}}, {"A1.jpg"}},
      {"numbered folders", FolderLayout::Numbered, 2, {},
       {{"000001/A1.jpg", std::nullopt}, {"000001/A2.jpg", std::nullopt}, {"000002/A3.jpg", std::nullopt}},
       {"000001/A1.jpg", "000001/A2.jpg", "000002/A3.jpg"}},
      {"by month", FolderLayout::YearMonth, 0, {},
       {{"A1.jpg", kMarch17}, {"A2.jpg", kApril2}, {"A3.jpg", std::nullopt}},
       {"2024/03/A1.jpg", "2024/04/A2.jpg", "日付なし/A3.jpg"}},
      // A date folder is split on its own, going on in the highest numbered folder an
      // earlier run began, as full as that is.
      {"by day, numbered within", FolderLayout::Day, 2, {"2024-03-17/000003"},
       {{"A1.jpg", kMarch17}, {"A2.jpg", kApril2}, {"A3.jpg", kMarch17}, {"A4.jpg", kMarch17}},
       {"2024-03-17/000003/A1.jpg", "2024-04-02/000001/A2.jpg", "2024-03-17/000004/A3.jpg",
        "2024-03-17/000004/A4.jpg"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Layout run(c.folders, c.partSize);
    for (const std::string& folder : c.before) run.tree.File("dest/" + folder + "/before.jpg");
    run.Open();
    std::vector<std::string> placed;
    for (const auto& [name, when] : c.files) {
      int err = 0;
      placed.push_back(run.Place(name, when, err));
      EXPECT_EQ(err, 0) << name;
    }
    EXPECT_EQ(placed, c.placed);
    for (const std::string& below : placed) EXPECT_TRUE(run.tree.Exists("dest/" + below)) << below;
    // Every folder files went into is claimed, so that the walk never takes it as a source.
    for (const std::string& below : placed) {
      const std::size_t slash = below.rfind('/');
      if (slash == std::string::npos) continue;
      fs::Dir dir = fs::kNoDir;
      ASSERT_EQ(run.fs.OpenFolder(run.destination.get(), platform::NativeSeparators(below.substr(0, slash)), false, dir), 0);
      const fs::FolderHandle folder(run.fs, dir);
      fs::FolderId id;
      ASSERT_EQ(run.fs.IdentifyFolder(dir, id), 0);
      EXPECT_NE(std::find(run.claimed.begin(), run.claimed.end(), id), run.claimed.end()) << below;
    }
  }
}

TEST(DestinationLayout, AFolderThatCannotBeMadeFailsEachFileOfItAndNoOther) {
  Layout run(FolderLayout::YearMonth, 0);
  run.tree.File("dest/2024", "a file where the year's folder would be");
  run.Open();
  int err = 0;
  EXPECT_EQ(run.Place("A1.jpg", kMarch17, err), "");
  EXPECT_NE(err, 0);
  const int first = err;
  EXPECT_EQ(run.Place("A2.jpg", kApril2, err), "");
  EXPECT_EQ(err, first);
  EXPECT_EQ(run.Place("A3.jpg", std::nullopt, err), "日付なし/A3.jpg");
  EXPECT_EQ(err, 0);
}

TEST(DestinationLayout, FoldersMadeForNothingAreToldToTheFinisher) {
  Layout run(FolderLayout::YearMonthDay, 0);
  run.Open();
  int err = 0;
  ASSERT_EQ(run.Place("A1.jpg", kMarch17, err), "2024/03/17/A1.jpg");
  // The file that the folder was made for did not go.
  ASSERT_EQ(run.fs.RemoveFolder(run.destination.get(), platform::NativeSeparators("2024/03/17/A1.jpg")), 0);
  run.layout.Close();
  run.finisher.RemoveFoldersMadeForNothing();
  EXPECT_FALSE(run.tree.Exists("dest/2024"));
  EXPECT_TRUE(run.tree.Exists("dest"));
}

}  // namespace
}  // namespace zelmor
