/*
 * Runs ListAhead over real temporary folders, one Begin and one Take per folder, and compares
 * names and error codes. Its file system passes listings on to the real one, except for a handle
 * chosen once all folders are open and before the first Begin.
 */
#include "engine/ListAhead.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/FolderWalk.h"
#include "engine/fs/NativeFileSystem.h"
#include "support/ForwardingFileSystem.h"
#include "support/TempTree.h"

namespace zelmor {
namespace {

// Fails the reading of one chosen folder.
class OneUnreadableFolder : public test::ForwardingFileSystem {
 public:
  fs::Dir unreadable = fs::kNoDir;
  int ListFolder(fs::Dir dir, std::vector<fs::Entry>& entries) override {
    if (dir == unreadable) return EIO;
    return real.ListFolder(dir, entries);
  }
};

std::vector<std::string> Names(const std::vector<fs::Entry>& entries) {
  std::vector<std::string> names;
  for (const fs::Entry& e : entries) names.push_back(e.name);
  return names;
}

// Folders read one after another, taken at once or after a while, one of them unreadable:
// each gives its own entries in walk order, or its own error, never another folder's.
TEST(ListAhead, EachFolderGivesItsOwnEntriesSortedOrItsOwnError) {
  test::TempTree tree;
  const std::vector<std::vector<std::string>> contents = {
      {"B.jpg", "ab.jpg", "c", "a.JPG"}, {}, {"x.jpg"}, {"unread.jpg"}, {"Z.jpg", "y.jpg", "sub/"}};
  OneUnreadableFolder fs;
  std::vector<fs::Dir> dirs;
  for (std::size_t k = 0; k < contents.size(); ++k) {
    const std::string folder = "f" + std::to_string(k);
    tree.Folder(folder);
    for (const std::string& name : contents[k]) {
      // A trailing slash marks a folder: "sub/" in the last list becomes f4/sub.
      if (name.back() == '/') {
        tree.Folder(folder + "/" + name.substr(0, name.size() - 1));
      } else {
        tree.File(folder + "/" + name);
      }
    }
    fs::Dir dir = fs::kNoDir;
    ASSERT_EQ(fs.OpenFolder(fs::kCurrentDir, tree.Path(folder), true, dir), 0);
    dirs.push_back(dir);
  }
  fs.unreadable = dirs[3];
  // Case is ignored: B.jpg follows ab.jpg, though 'B' is the smaller byte. Folder 3 holds
  // unread.jpg but must give nothing.
  const std::vector<std::vector<std::string>> sorted = {
      {"a.JPG", "ab.jpg", "B.jpg", "c"}, {}, {"x.jpg"}, {}, {"sub", "y.jpg", "Z.jpg"}};
  for (const bool wait : {false, true}) {
    // One object serves all five folders, so the error of folder 3 would show if it leaked into
    // folder 4.
    ListAhead ahead(fs);
    for (std::size_t k = 0; k < dirs.size(); ++k) {
      SCOPED_TRACE(testing::Message() << "folder " << k << (wait ? ", taken later" : ", taken at once"));
      ahead.Begin(dirs[k]);
      if (wait) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      // Take must replace what the vector held, even for the empty and the unreadable folder.
      std::vector<fs::Entry> entries{fs::Entry{"left over", fs::EntryKind::File, 0}};
      EXPECT_EQ(ahead.Take(entries), k == 3 ? EIO : 0);
      EXPECT_EQ(Names(entries), sorted[k]);
    }
  }
  // Closed only here, since both passes list through the same handles.
  for (const fs::Dir dir : dirs) fs.CloseFolder(dir);
}

}  // namespace
}  // namespace zelmor
