// An undo on a file system that ignores case, of a rename in place whose new name differs
// from the old in case alone: both names lead to the one entry the file has, and the undo
// must not take the file for one with two names and remove "the second".
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/fs/NativeFileSystem.h"
#include "engine/journal/CutRuns.h"
#include "engine/journal/Journal.h"
#include "engine/journal/UndoJournal.h"
#include "filesystems/Mounts.h"
#include "support/TempTree.h"

namespace zelmor {
namespace {

using test::FileSystemKind;
using test::Mount;

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  return names;
}

TEST(CaseOnlyNames, AnUndoOnAFileSystemThatIgnoresCaseKeepsTheOnlyCopy) {
  if (const std::string why = Mount::Unavailable(FileSystemKind::ExFat); !why.empty()) GTEST_SKIP() << why;
  const struct {
    const char* what;
    bool renamed;  // the rename to the new case was made before the run was cut
    bool ended;
    bool passing;  // an undo was cut between the two renames that give the old case back
  } cases[] = {
      {"cut as the rename was tried", false, false, false},
      {"cut after the rename", true, false, false},
      {"ended, the failure unwritten", false, true, false},
      {"renamed, and an undo cut on its way back", true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempTree work;
    work.Folder("card");
    Mount card(FileSystemKind::ExFat, work.Path("card"));
    ASSERT_TRUE(card.Error().empty()) << card.Error();
    const std::string src = card.Path() + "/src";
    std::filesystem::create_directory(src);
    // Where the first undo left the file: the free name it passes through beside it (made
    // there at once, so that no look-up remembers the file under another name).
    const std::string made = c.passing ? ".zelmor-case-img000000.jpg" : "img000000.jpg";
    std::ofstream(src + "/" + made, std::ios::binary) << "the only photo";
    if (c.renamed && !c.passing) std::filesystem::rename(src + "/img000000.jpg", src + "/IMG000000.jpg");
    if (!c.passing) {
      // The folder ignores case: the new spelling finds the file under either name.
      ASSERT_TRUE(std::filesystem::exists(src + "/IMG000000.jpg"));
      ASSERT_TRUE(std::filesystem::exists(src + "/img000000.jpg"));
    }
    fs::NativeFileSystem real;
    fs::Dir dir = fs::kNoDir;
    ASSERT_EQ(real.OpenFolder(fs::kCurrentDir, src, true, dir), 0);
    fs::FileIdentity id;
    ASSERT_EQ(real.Identify(dir, made, id), 0);
    real.CloseFolder(dir);
    int error = 0;
    auto writer = JournalWriter::Create(work.Path("j"), JournalHead{}, error);
    ASSERT_TRUE(writer) << error;
    const std::int32_t folder = writer->DeclareFolder(kNoFolder, src);
    const SourceTimes times{id.modified, id.changed};
    ASSERT_EQ(writer->Add(JournalRecord::Kind::Move, {folder, "img000000.jpg"}, {folder, "IMG000000.jpg"}, id.size,
                          id.modified, 0, id.device, id.inode, &times),
              0);
    const std::string path = writer->Path();
    writer.reset();
    if (!c.ended) {
      std::string text;
      {
        std::ifstream in(path, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      }
      ASSERT_EQ(text.substr(text.size() - 4), "end\n");
      std::ofstream(path, std::ios::binary | std::ios::trunc) << text.substr(0, text.size() - 4);
      RemoveCutRunLeftovers(path, real);
    }
    JournalContents j;
    ASSERT_TRUE(ReadJournal(path, j));
    const UndoOutcome out = UndoJournal(j, real);
    EXPECT_EQ(out.copiesDeleted, 0u);
    // The only copy is there, under one name, with its bytes, and its old spelling back: a
    // rename to another case alone, which exfat-fuse refuses as a name taken, goes through
    // a free name beside it.
    const std::vector<std::string> names = Names(src);
    ASSERT_EQ(names.size(), 1u);
    std::ifstream in(src + "/" + names[0], std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "the only photo");
    EXPECT_EQ(names[0], "img000000.jpg");
    EXPECT_TRUE(out.left.empty()) << out.left.front().path << ": " << out.left.front().action;
    EXPECT_EQ(out.restored, c.renamed ? 1u : 0u);
  }
}

}  // namespace
}  // namespace zelmor
