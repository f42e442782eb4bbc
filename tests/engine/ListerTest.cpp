/*
 * Checks against real folders in a temporary tree how a Lister counts files it has not reached and
 * decides whether a folder lies within the destination. Each test sets the destination before
 * asking anything. It is given as a folder identity, not a path, so a folder of the same name
 * elsewhere must not match.
 */
#include "engine/Lister.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/fs/NativeFileSystem.h"
#include "support/TempTree.h"

namespace zelmor {
namespace {

using test::TempTree;

// Failures use EXPECT because gtest's ASSERT macros need a function returning void.
fs::FolderId IdOf(fs::FileSystem& fs, const std::string& path) {
  fs::Dir dir = fs::kNoDir;
  EXPECT_EQ(fs.OpenFolder(fs::kCurrentDir, path, true, dir), 0);
  const fs::FolderHandle handle(fs, dir);
  fs::FolderId id;
  EXPECT_EQ(fs.IdentifyFolder(dir, id), 0);
  return id;
}

TEST(Lister, AStopCountsTheFilesOfATakenKindBelowAFolderAsTheWalkWouldFindThem) {
  TempTree tree;
  tree.File("src/a.jpg");
  tree.File("src/b.txt");             // not of a taken kind
  tree.File("src/sub/c.JPG");
  tree.File("src/sub/deeper/d.png");
  tree.File("src/walked/e.jpg");      // walked already in this run
  tree.File("src/dest/IMG1.jpg");     // the destination, inside the source
  tree.File("elsewhere/f.jpg");
  // The expected count is 3 with or without the link, so the test still holds where links cannot
  // be made.
  const bool links = TempTree::LinksWork();
  if (links) tree.Link("src/link", tree.Path("elsewhere"));  // never followed
  fs::NativeFileSystem fs;
  Dater dater(fs, Dater::Rule{}, "jpg;png");
  Lister lister(fs, dater);
  lister.SetDestination(IdOf(fs, tree.Path("src/dest")));
  EXPECT_TRUE(lister.Claim(IdOf(fs, tree.Path("src/walked"))));
  EXPECT_FALSE(lister.Claim(IdOf(fs, tree.Path("src/walked"))));  // once only
  // Counted are a.jpg, sub/c.JPG and sub/deeper/d.png: the extension matches in either case, at
  // any depth.
  EXPECT_EQ(lister.CountNotReached(fs::kCurrentDir, tree.Path("src"), true), 3u);
  // A folder taken already counts nothing, whatever it holds.
  EXPECT_EQ(lister.CountNotReached(fs::kCurrentDir, tree.Path("src/walked"), true), 0u);
}

TEST(Lister, AFolderIsWithinTheDestinationAtAnyDepthAndOnlyThen) {
  TempTree tree;
  tree.Folder("dest/000001/deep");
  tree.Folder("src/dest");  // the same name elsewhere
  fs::NativeFileSystem fs;
  Dater dater(fs, Dater::Rule{}, "jpg");
  Lister lister(fs, dater);
  lister.SetDestination(IdOf(fs, tree.Path("dest")));
  // The empty path stands for the tree's root, which contains the destination but is not within
  // it.
  for (const auto& [rel, within] : std::vector<std::pair<std::string, bool>>{
           {"dest/000001", true}, {"dest/000001/deep", true}, {"src/dest", false}, {"src", false}, {"", false}}) {
    fs::Dir dir = fs::kNoDir;
    ASSERT_EQ(fs.OpenFolder(fs::kCurrentDir, rel.empty() ? tree.root() : tree.Path(rel), true, dir), 0);
    const fs::FolderHandle handle(fs, dir);
    EXPECT_EQ(lister.WithinDestination(dir), within) << rel;
  }
}

}  // namespace
}  // namespace zelmor
