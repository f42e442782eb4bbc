#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <string>
#include <vector>

#include "engine/DestinationIndex.h"
#include "engine/IdenticalFiles.h"
#include "engine/fs/PlanFileSystem.h"
#include "engine/platform/Platform.h"
#include "support/ForwardingFileSystem.h"
#include "support/Photos.h"
#include "support/UnreadableFileSystem.h"
#include "support/WalkHarness.h"

namespace zelmor {
namespace {

using test::WalkHarness;
using Files = std::vector<std::string>;

// Bytes that tell files apart by their content alone, larger than one read of the
// comparison when asked, so that a difference in the last byte is met in a later read.
std::string Photo(char seed, std::size_t size = 3000) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + static_cast<char>(i % 251));
  return bytes;
}

std::string LastByteChanged(std::string bytes) {
  bytes.back() = static_cast<char>(bytes.back() + 1);
  return bytes;
}

std::string Native(const std::string& path) { return platform::NativeSeparators(path); }

std::vector<std::pair<std::string, std::string>> Pairs(const RunOutcome& outcome) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const AlreadyThere& a : outcome.alreadyThere) pairs.emplace_back(a.path, a.twin);
  return pairs;
}

// The real file system, copying ahead or not as a test says, with what a file is (its size)
// passed on.
class IdentifyingFileSystem : public test::ForwardingFileSystem {
 public:
  int Identify(fs::Dir dir, const std::string& name, fs::FileIdentity& id) override {
    return real.Identify(dir, name, id);
  }
};

TEST(IdenticalFiles, ATwinAnywhereInTheDestinationLeavesTheSourceInEveryMode) {
  // Move, copy and copy then delete; in walk order, with copies made ahead and without,
  // and in capture order, which places the files after the walk.
  const struct {
    int mode;
    SerialOrder order;
    bool copiesAhead;
  } cases[] = {
      {0, SerialOrder::Walk, true},    {1, SerialOrder::Walk, true},    {2, SerialOrder::Walk, true},
      {1, SerialOrder::Walk, false},   {2, SerialOrder::Walk, false},   {0, SerialOrder::Capture, true},
      {1, SerialOrder::Capture, true}, {2, SerialOrder::Capture, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " order " << static_cast<int>(c.order) << " ahead "
                                    << c.copiesAhead);
    WalkHarness h;
    const std::string twin = Photo('a', 150000);
    // Deep in the destination, under another name, beside files of other sizes.
    h.tree.File("dest/000007/from 2019/holiday/P1000123.JPG", twin);
    h.tree.File("dest/000007/other.jpg", Photo('z', 10));
    h.tree.File("src/deep/er/IMG_0001.jpg", twin);
    // The same size, one byte apart at the end, and a file of no twin at all.
    h.tree.File("src/IMG_0002.jpg", LastByteChanged(twin));
    h.tree.File("src/IMG_0003.jpg", Photo('b'));
    h.settings.ExtMode = c.mode;
    h.settings.SerialOrder = static_cast<std::int32_t>(c.order);
    h.settings.SkipIdentical = 1;
    h.settings.DelFolder = 1;
    IdentifyingFileSystem fs;
    fs.copiesAhead = c.copiesAhead;
    h.Run(fs);
    EXPECT_TRUE(h.outcome.failures.empty());
    EXPECT_TRUE(h.outcome.notCompared.empty());
    EXPECT_EQ(Pairs(h.outcome), (std::vector<std::pair<std::string, std::string>>{
                                    {Native(h.tree.Path("src/deep/er/IMG_0001.jpg")),
                                     Native(h.tree.Path("dest/000007/from 2019/holiday/P1000123.JPG"))}}));
    // The source stays whole, and so does its folder; nothing of it reached the destination.
    EXPECT_EQ(h.tree.Read("src/deep/er/IMG_0001.jpg"), twin);
    EXPECT_EQ(h.outcome.taken, 2u);
    std::multiset<std::string> gathered;
    for (const auto& [path, content] : h.tree.Snapshot("dest")) {
      if (path.find("000007") != 0 && path.back() != '/') gathered.insert(content);
    }
    EXPECT_EQ(gathered, (std::multiset<std::string>{LastByteChanged(twin), Photo('b')}));
    EXPECT_EQ(h.tree.Exists("src/IMG_0002.jpg"), c.mode == 1);
    // Serials go to the gathered files alone.
    EXPECT_EQ(h.params.SerialNo, 2);
  }
}

TEST(IdenticalFiles, WithoutTheOptionATwinIsGathered) {
  WalkHarness h;
  h.tree.File("dest/sub/old.jpg", Photo('a'));
  h.tree.File("src/IMG_0001.jpg", Photo('a'));
  h.Run();
  EXPECT_TRUE(h.outcome.alreadyThere.empty());
  EXPECT_EQ(h.outcome.moved, 1u);
  EXPECT_FALSE(h.tree.Exists("src/IMG_0001.jpg"));
}

TEST(IdenticalFiles, TheSamePhotoTwiceInTheSourcesIsGatheredOnce) {
  // In one folder (the second may be copied ahead before the first has its place) and in
  // two; the first met is gathered, the second is left with the first's new path as twin.
  const struct {
    int mode;
    const char* first;
    const char* second;
  } cases[] = {
      {1, "src/a.jpg", "src/b.jpg"},
      {0, "src/a.jpg", "src/b.jpg"},
      {2, "src/x/a.jpg", "src/y/a.jpg"},
      {1, "src/x/a.jpg", "src/y/z/a.jpg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " " << c.first << " " << c.second);
    WalkHarness h;
    h.tree.File(c.first, Photo('q', 70000));
    h.tree.File(c.second, Photo('q', 70000));
    h.tree.File("src/zz.jpg", Photo('r', 70000));
    h.settings.ExtMode = c.mode;
    h.settings.SkipIdentical = 1;
    h.Run();
    EXPECT_TRUE(h.outcome.failures.empty());
    EXPECT_EQ(Pairs(h.outcome), (std::vector<std::pair<std::string, std::string>>{
                                    {Native(h.tree.Path(c.second)), Native(h.tree.Path("dest/IMG000000.jpg"))}}));
    EXPECT_EQ(h.tree.Read("dest/IMG000000.jpg"), Photo('q', 70000));
    EXPECT_EQ(h.tree.Files("dest"), (Files{"IMG000000.jpg", "IMG000001.jpg"}));
    EXPECT_TRUE(h.tree.Exists(c.second));
  }
}

TEST(IdenticalFiles, CopiesOfOnePhotoInOneRunAreFoundInEveryLayout) {
  // Two copies of a photo in two card folders: the second is left for the first's place,
  // wherever the layout put it (folders by date, split or not, in walk and in capture
  // order), and the run reads nothing that is not there.
  const std::string photo = test::PhotoBytes("other/Canon_40D.jpg");
  const std::string other = test::PhotoBytes("exif-org/canon-ixus.jpg");
  for (const int layout : {0, 1, 2, 3}) for (const int part : {0, 2}) for (const int order : {0, 1}) {
    for (const int mode : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "layout " << layout << " part " << part << " order " << order << " mode "
                                      << mode);
      WalkHarness h;
      h.tree.File("src/a/IMG_0001.jpg", photo);
      h.tree.File("src/a/IMG_0002.jpg", other);
      h.tree.File("src/b/IMG_0001.jpg", photo);
      h.settings.FolderLayout = layout;
      h.settings.Partition = part;
      h.settings.SerialOrder = order;
      h.settings.ExtMode = mode;
      h.settings.SkipIdentical = 1;
      h.Run();
      EXPECT_TRUE(h.outcome.failures.empty());
      EXPECT_TRUE(h.outcome.notCompared.empty()) << h.outcome.notCompared[0].path;
      ASSERT_EQ(h.outcome.alreadyThere.size(), 1u);
      EXPECT_EQ(h.outcome.alreadyThere[0].path, Native(h.tree.Path("src/b/IMG_0001.jpg")));
      // The twin named is in the destination and holds the photo's bytes.
      const std::string root = Native(h.tree.Path("dest")) + platform::kSeparator;
      const std::string& twin = h.outcome.alreadyThere[0].twin;
      ASSERT_EQ(twin.rfind(root, 0), 0u) << twin;
      std::string below = twin.substr(root.size());
      std::replace(below.begin(), below.end(), platform::kSeparator, '/');
      EXPECT_EQ(h.tree.Read("dest/" + below), photo) << twin;
      std::multiset<std::string> gathered;
      for (const auto& [path, content] : h.tree.Snapshot("dest")) {
        if (path.back() != '/') gathered.insert(content);
      }
      EXPECT_EQ(gathered, (std::multiset<std::string>{photo, other}));
      EXPECT_EQ(h.tree.Read("src/b/IMG_0001.jpg"), photo);
    }
  }
}

TEST(IdenticalFiles, AGroupLeavesOnlyTheFilesTheDestinationHolds) {
  // With companions on: a photo the destination holds stays, and its RAW and sidecar,
  // which it does not hold, go beside the photo's twin under its stem, in every mode; a
  // group gathered by this run makes a later copy of it stay, each file for its own twin.
  for (const int mode : {0, 1, 2}) {
    SCOPED_TRACE(mode);
    WalkHarness h;
    h.tree.File("dest/000001/old.jpg", Photo('a', 70000));
    h.tree.File("src/x/IMG_1.JPG", Photo('a', 70000));
    h.tree.File("src/x/IMG_1.CR2", Photo('b'));
    h.tree.File("src/x/IMG_1.xmp", "<x/>");
    h.tree.File("src/y/IMG_2.JPG", Photo('c', 70000));
    h.tree.File("src/y/IMG_2.CR2", Photo('d'));
    h.tree.File("src/z/IMG_2.JPG", Photo('c', 70000));
    h.tree.File("src/z/IMG_2.CR2", Photo('d'));
    h.settings.ExtMode = mode;
    h.settings.SkipIdentical = 1;
    h.settings.KeepCompanions = 1;
    h.settings.Partition = 0;
    h.Run();
    EXPECT_TRUE(h.outcome.failures.empty());
    const std::string old = Native(h.tree.Path("dest/000001/old.jpg"));
    EXPECT_EQ(Pairs(h.outcome), (std::vector<std::pair<std::string, std::string>>{
                                    {Native(h.tree.Path("src/x/IMG_1.JPG")), old},
                                    {Native(h.tree.Path("src/z/IMG_2.JPG")), Native(h.tree.Path("dest/IMG000000.JPG"))},
                                    {Native(h.tree.Path("src/z/IMG_2.CR2")), Native(h.tree.Path("dest/IMG000000.CR2"))}}));
    EXPECT_EQ(h.tree.Files("dest"),
              (Files{"000001/old.CR2", "000001/old.jpg", "000001/old.xmp", "IMG000000.CR2", "IMG000000.JPG"}));
    EXPECT_EQ(h.tree.Read("dest/000001/old.CR2"), Photo('b'));
    EXPECT_EQ(h.tree.Read("dest/000001/old.xmp"), "<x/>");
    for (const char* f : {"src/x/IMG_1.JPG", "src/z/IMG_2.JPG", "src/z/IMG_2.CR2"}) {
      EXPECT_TRUE(h.tree.Exists(f)) << f;
    }
    for (const char* f : {"src/x/IMG_1.CR2", "src/x/IMG_1.xmp", "src/y/IMG_2.JPG"}) {
      EXPECT_EQ(h.tree.Exists(f), mode == 1) << f;
    }
  }
}

TEST(IdenticalFiles, AFileThatCannotBeReadIsComparedWithNothingAndTakenAsUsual) {
  // An unreadable twin in the destination, then an unreadable source: both sources are
  // gathered, and the run says which file it could not read.
  const struct {
    const char* unreadable;
    const char* noted;
  } cases[] = {
      {"old.jpg", "dest/sub/old.jpg"},
      {"IMG_0001.jpg", "src/IMG_0001.jpg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unreadable);
    WalkHarness h;
    h.tree.File("dest/sub/old.jpg", Photo('a'));
    h.tree.File("src/IMG_0001.jpg", Photo('a'));
    h.settings.ExtMode = 1;
    h.settings.SkipIdentical = 1;
    test::UnreadableFileSystem fs;
    fs.unreadable = {c.unreadable};
    h.Run(fs);
    EXPECT_GT(fs.refused, 0);
    EXPECT_TRUE(h.outcome.alreadyThere.empty());
    EXPECT_EQ(h.outcome.copied, 1u);
    ASSERT_EQ(h.outcome.notCompared.size(), 1u);
    EXPECT_EQ(h.outcome.notCompared[0].path, Native(h.tree.Path(c.noted)));
    EXPECT_EQ(h.outcome.notCompared[0].error, EACCES);
    EXPECT_EQ(h.tree.Read("dest/IMG000000.jpg"), Photo('a'));
  }
}

TEST(IdenticalFiles, TheProgressCountsALeftTwinAsDone) {
  WalkHarness h;
  h.tree.File("dest/old.jpg", Photo('a'));
  h.tree.File("src/a.jpg", Photo('a'));
  h.tree.File("src/b.jpg", Photo('b'));
  h.settings.SkipIdentical = 1;
  ASSERT_EQ(PrepareRun(h.settings, h.texts, h.params), PrepareResult::Ready);
  RunProgress progress;
  h.runState = 1;
  FolderWalk walk(h.posix, h.settings, h.params, h.runState, h.view, h.outcome, &progress);
  walk.WalkFolder(h.tree.Path("src"));
  walk.Finish();
  EXPECT_EQ(h.outcome.alreadyThere.size(), 1u);
  EXPECT_EQ(progress.taken.load(), 2u);
  EXPECT_EQ(progress.failed.load(), 0u);
  EXPECT_EQ(progress.left.load(), 0u);
}

TEST(IdenticalFiles, ADryRunComparesAsTheRunWould) {
  // The plan reads the destination as it is and a file it would place from its source.
  WalkHarness h;
  h.tree.File("dest/000001/old.jpg", Photo('a'));
  h.tree.File("src/a.jpg", Photo('a'));
  h.tree.File("src/b.jpg", Photo('b'));
  h.tree.File("src/c.jpg", Photo('b'));
  h.settings.SkipIdentical = 1;
  fs::PlanFileSystem plan;
  const auto before = h.tree.Snapshot();
  h.Run(plan);
  EXPECT_EQ(h.tree.Snapshot(), before);
  EXPECT_EQ(Pairs(h.outcome),
            (std::vector<std::pair<std::string, std::string>>{
                {Native(h.tree.Path("src/a.jpg")), Native(h.tree.Path("dest/000001/old.jpg"))},
                {Native(h.tree.Path("src/c.jpg")), Native(h.tree.Path("dest/IMG000000.jpg"))}}));
  ASSERT_EQ(plan.Steps().size(), 1u);
  EXPECT_EQ(plan.Steps()[0].from, Native(h.tree.Path("src/b.jpg")));
}

TEST(DestinationIndex, AStatWalkOfTheWholeTree) {
  test::TempTree tree;
  tree.File("d/a.jpg", "12345");
  tree.File("d/x/y/z/b.jpg", "54321");
  tree.File("d/x/c.jpg", "123");
  tree.File("d/empty.jpg", "");
  // What a copy being written is called while it has no name of its own.
  tree.File("d/" + fs::TemporaryName(1, 7), "12345");
  // A link is not followed, where links can be made.
  if (test::TempTree::LinksWork()) tree.Link("d/link.jpg", tree.Path("d/a.jpg"));
  fs::NativeFileSystem native;
  fs::Dir root = fs::kNoDir;
  ASSERT_EQ(native.OpenFolder(fs::kCurrentDir, tree.Path("d"), true, root), 0);
  const fs::FolderHandle handle(native, root);
  DestinationIndex index;
  index.Build(native, root);
  EXPECT_EQ(index.Count(), 3u);
  std::set<std::string> five;
  for (const DestinationIndex::File* f : index.OfSize(5)) five.insert(index.PathOf(*f));
  EXPECT_EQ(five, (std::set<std::string>{"a.jpg", Native("x/y/z/b.jpg")}));
  EXPECT_EQ(index.OfSize(3).size(), 1u);
  EXPECT_TRUE(index.OfSize(0).empty());
  EXPECT_TRUE(index.OfSize(4).empty());
  // Added files come after the walked ones, in the order they were added.
  index.Add(Native("000001/IMG000001.jpg"), 5);
  index.Add(Native("000001/IMG000002.jpg"), 5);
  const auto after = index.OfSize(5);
  ASSERT_EQ(after.size(), 4u);
  EXPECT_EQ(index.PathOf(*after[2]), Native("000001/IMG000001.jpg"));
  EXPECT_EQ(index.PathOf(*after[3]), Native("000001/IMG000002.jpg"));
}

TEST(IdenticalFiles, HashAndCompareReadTheWholeFile) {
  // Files of several reads each; the last byte differs, or the length.
  test::TempTree tree;
  const std::string big = Photo('m', 3 * 1024 * 1024 + 17);
  tree.File("a", big);
  tree.File("b", big);
  tree.File("c", LastByteChanged(big));
  tree.File("d", big + "x");
  fs::NativeFileSystem native;
  ContentReader reader(native);
  const auto hash = [&](const char* name) {
    std::uint64_t h = 0;
    EXPECT_EQ(reader.Hash(fs::kCurrentDir, tree.Path(name), h), 0);
    return h;
  };
  EXPECT_EQ(hash("a"), hash("b"));
  EXPECT_NE(hash("a"), hash("c"));
  EXPECT_NE(hash("a"), hash("d"));
  const struct {
    const char* other;
    bool same;
  } cases[] = {{"b", true}, {"c", false}, {"d", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.other);
    bool same = !c.same;
    ASSERT_EQ(reader.Same(fs::kCurrentDir, tree.Path("a"), fs::kCurrentDir, tree.Path(c.other), same), 0);
    EXPECT_EQ(same, c.same);
    // At once: the same verdict, and each file's own hash, whether they differ or not.
    for (const bool hashA : {true, false}) {
      same = !c.same;
      std::uint64_t ha = 0, hb = 0;
      bool failedA = true;
      ASSERT_EQ(reader.SameAndHashes(fs::kCurrentDir, tree.Path("a"), fs::kCurrentDir, tree.Path(c.other), hashA, same,
                                     ha, hb, failedA),
                0);
      EXPECT_EQ(same, c.same);
      if (hashA) {
        EXPECT_EQ(ha, hash("a"));
      }
      EXPECT_EQ(hb, hash(c.other));
    }
  }
  std::uint64_t h = 0;
  EXPECT_EQ(reader.Hash(fs::kCurrentDir, tree.Path("missing"), h), ENOENT);
  bool same = false, failedA = false;
  EXPECT_EQ(reader.SameAndHashes(fs::kCurrentDir, tree.Path("missing"), fs::kCurrentDir, tree.Path("a"), true, same, h,
                                 h, failedA),
            ENOENT);
  EXPECT_TRUE(failedA);
  EXPECT_EQ(reader.SameAndHashes(fs::kCurrentDir, tree.Path("a"), fs::kCurrentDir, tree.Path("missing"), true, same, h,
                                 h, failedA),
            ENOENT);
  EXPECT_FALSE(failedA);
}

}  // namespace
}  // namespace zelmor
