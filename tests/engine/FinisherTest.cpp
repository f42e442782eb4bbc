#include "engine/Finisher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/fs/NativeFileSystem.h"
#include "support/ForwardingFileSystem.h"
#include "support/TempTree.h"

namespace zelmor {
namespace {

using test::TempTree;

// The real layer, with the flushes counted and failed at will.
class FlushingFileSystem : public test::ForwardingFileSystem {
 public:
  int Flush(fs::Dir dir) override {
    flushed.push_back(dir);
    return flushError;  // the data of these tests needs no real flush
  }
  std::vector<fs::Dir> flushed;
  int flushError = 0;
};

// A source folder "src" with two copied files and the destination "dest", open as a run
// holds them.
struct Copied {
  Copied() {
    tree.File("src/a.jpg");
    tree.File("src/b.jpg");
    tree.Folder("dest");
    fs::Dir dir = fs::kNoDir;
    EXPECT_EQ(fs.OpenFolder(fs::kCurrentDir, tree.Path("src"), true, dir), 0);
    source = fs::FolderHandle(fs, dir);
    EXPECT_EQ(fs.OpenFolder(fs::kCurrentDir, tree.Path("dest"), true, dir), 0);
    destination = fs::FolderHandle(fs, dir);
  }
  Finisher::PendingDelete Pending(const std::string& name) {
    Finisher::PendingDelete p;
    p.name = name;
    EXPECT_EQ(fs.Identify(source.get(), name, p.source), 0);
    return p;
  }

  TempTree tree;
  FlushingFileSystem fs;
  fs::FolderHandle source;
  fs::FolderHandle destination;
  RunOutcome outcome;
};

TEST(Finisher, ASourceGoesOnlyAfterItsCopyIsFlushedAndWhileItIsTheFileCopied) {
  struct Case {
    const char* what;
    bool extracting;   // copies in the destination, else beside their sources
    int flushError;
    bool bChanged;     // b.jpg was written again after it was copied
    std::uint64_t deleted, renamed, copied;
    std::vector<std::string> failures;  // "name: action"
  };
  const std::vector<Case> cases = {
      {"into the destination", true, 0, false, 2, 0, 0, {}},
      {"in place", false, 0, false, 0, 2, 0, {}},
      {"flush fails", true, EIO, false, 0, 0, 2, {"a.jpg: flush copy, source kept", "b.jpg: flush copy, source kept"}},
      {"flush fails in place", false, EIO, false, 0, 0, 2,
       {"a.jpg: flush copy, source kept", "b.jpg: flush copy, source kept"}},
      {"a source changed since copied", true, 0, true, 1, 0, 1, {"b.jpg: delete source after copy"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Copied run;
    run.fs.flushError = c.flushError;
    std::vector<Finisher::PendingDelete> pending{run.Pending("a.jpg"), run.Pending("b.jpg")};
    if (c.bChanged) run.tree.File("src/b.jpg", "written again, longer than before");
    RunProgress progress;
    WalkReport report(run.outcome, &progress);
    Finisher finisher(run.fs, report, run.destination, c.extracting, false);
    finisher.DeleteCopiedSources(run.source.get(), run.tree.Path("src"), pending);

    EXPECT_TRUE(pending.empty());
    // One flush covers the batch: of the destination, or of the folder the copies lie in.
    ASSERT_EQ(run.fs.flushed.size(), 1u);
    EXPECT_EQ(run.fs.flushed[0], c.extracting ? run.destination.get() : run.source.get());
    EXPECT_EQ(run.outcome.copiedAndDeleted, c.deleted);
    EXPECT_EQ(run.outcome.renamed, c.renamed);
    EXPECT_EQ(run.outcome.copied, c.copied);
    std::vector<std::string> failures;
    for (const RunFailure& f : run.outcome.failures) {
      failures.push_back(f.path.substr(run.tree.Path("src/").size()) + ": " + f.action);
    }
    EXPECT_EQ(failures, c.failures);
    // The run's list of files says the same of each file.
    std::vector<std::string> rows;
    for (const FileRow& r : run.outcome.files) {
      if (r.fate == FileFate::Failed) rows.push_back(r.path.substr(run.tree.Path("src/").size()) + ": " + r.action);
    }
    EXPECT_EQ(rows, c.failures);
    EXPECT_EQ(progress.failed.load(), c.failures.size());
    // What was not deleted is still there.
    EXPECT_EQ(run.tree.Exists("src/a.jpg"), c.deleted + c.renamed < 1);
    EXPECT_EQ(run.tree.Exists("src/b.jpg"), c.deleted + c.renamed < 2);
  }
}

TEST(Finisher, FoldersMadeForNothingGoTheDeepestFirstAndThoseFilledStay) {
  TempTree tree;
  tree.File("dest/2024/05/IMG000001.jpg");
  tree.Folder("dest/2024/06");
  tree.Folder("dest/2023/01");
  tree.Folder("dest/before");  // not made by this run
  fs::NativeFileSystem fs;
  fs::Dir dir = fs::kNoDir;
  ASSERT_EQ(fs.OpenFolder(fs::kCurrentDir, tree.Path("dest"), true, dir), 0);
  const fs::FolderHandle destination(fs, dir);
  RunOutcome outcome;
  WalkReport report(outcome, nullptr);
  Finisher finisher(fs, report, destination, true, true);
  for (const char* made : {"2024", "2024/05", "2024/06", "2023", "2023/01"}) finisher.Made(made);
  finisher.RemoveFoldersMadeForNothing();

  EXPECT_TRUE(tree.Exists("dest/2024/05/IMG000001.jpg"));
  EXPECT_FALSE(tree.Exists("dest/2024/06"));
  EXPECT_FALSE(tree.Exists("dest/2023"));  // emptied of its month first
  EXPECT_TRUE(tree.Exists("dest/before"));
  EXPECT_EQ(outcome.foldersRemoved, 0u);  // the run's own, not the user's
}

// The folders a run in capture order walked: "src" listed, "src/a" and "src/a/b" below it.
struct Walked {
  explicit Walked(bool removeEmptied) : report(outcome, nullptr), finisher(fs, report, destination, true, removeEmptied) {
    tree.File("src/a/b/x.jpg");
    tree.File("src/a/y.jpg");
    listed = Add(Finisher::kNoSource, tree.Path("src"));
    a = Add(listed, "a");
    b = Add(a, "b");
  }
  std::uint32_t Add(std::uint32_t parent, const std::string& name) {
    fs::Dir dir = fs::kNoDir;
    EXPECT_EQ(fs.OpenFolder(fs::kCurrentDir, tree.Path(Path(parent, name)), true, dir), 0);
    const fs::FolderHandle handle(fs, dir);
    fs::FolderId id;
    EXPECT_EQ(fs.IdentifyFolder(dir, id), 0);
    return finisher.AddSource(parent, name, id);
  }
  std::string Path(std::uint32_t parent, const std::string& name) const {
    if (parent == Finisher::kNoSource) return "src";
    return finisher.SourcePath(parent).substr(tree.root().size() + 1) + "/" + name;
  }

  TempTree tree;
  fs::NativeFileSystem fs;
  fs::FolderHandle destination;
  RunOutcome outcome;
  WalkReport report;
  Finisher finisher;
  std::uint32_t listed = 0, a = 0, b = 0;
};

TEST(Finisher, WalkedFoldersAreFoundAgainOnlyWhileTheyAreTheFoldersWalked) {
  Walked walked(true);
  EXPECT_EQ(walked.finisher.SourcePath(walked.b), walked.tree.Path("src/a/b"));
  fs::Dir dir = fs::kNoDir;
  ASSERT_EQ(walked.finisher.OpenSource(walked.b, dir), 0);
  fs::FileIdentity id;
  EXPECT_EQ(walked.fs.Identify(dir, "x.jpg", id), 0);

  // Another folder put in the walked one's place is not it: its files are not looked for.
  Walked replaced(true);
  ASSERT_EQ(std::rename(replaced.tree.Path("src/a").c_str(), replaced.tree.Path("src/old").c_str()), 0);
  replaced.tree.File("src/a/b/x.jpg", "another");
  EXPECT_EQ(replaced.finisher.OpenSource(replaced.b, dir), ENOENT);
}

TEST(Finisher, FoldersEmptiedByPlacingGoInReverseWalkOrderButNeverTheListedOne) {
  struct Case {
    const char* what;
    bool removeEmptied;
    bool yPlaced;  // a/y.jpg went too, so that a held only b
    std::vector<std::string> stay;
    std::uint64_t removed;
  };
  const std::vector<Case> cases = {
      {"both emptied", true, true, {"src"}, 2},
      {"a keeps a file", true, false, {"src", "src/a", "src/a/y.jpg"}, 1},
      {"emptied folders are kept when asked", false, true, {"src", "src/a", "src/a/b"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Walked walked(c.removeEmptied);
    walked.finisher.SourceLeft(walked.b, 1);
    walked.finisher.SourceLeft(walked.a, 2);  // y.jpg and b
    walked.finisher.SourceLeft(walked.listed, 1);
    // The files go as their placing takes them; the folder of the one placed stays open.
    fs::Dir dir = fs::kNoDir;
    ASSERT_EQ(walked.finisher.OpenSource(walked.b, dir), 0);
    ASSERT_EQ(walked.fs.Delete(dir, "x.jpg"), 0);
    walked.finisher.Placed(walked.b);
    if (c.yPlaced) {
      ASSERT_EQ(walked.finisher.OpenSource(walked.a, dir), 0);
      ASSERT_EQ(walked.fs.Delete(dir, "y.jpg"), 0);
      walked.finisher.Placed(walked.a);
    }
    walked.finisher.RemoveEmptiedSources();
    for (const std::string& rel : {std::string("src"), std::string("src/a"), std::string("src/a/b"),
                                   std::string("src/a/y.jpg")}) {
      const bool stays = std::find(c.stay.begin(), c.stay.end(), rel) != c.stay.end();
      EXPECT_EQ(walked.tree.Exists(rel), stays) << rel;
    }
    EXPECT_EQ(walked.outcome.foldersRemoved, c.removed);
  }
}

}  // namespace
}  // namespace zelmor
