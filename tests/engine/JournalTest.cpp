#include <gtest/gtest.h>

#include "engine/fs/PosixFileSystem.h"
#include "engine/journal/Journal.h"
#include "engine/journal/UndoJournal.h"
#include "support/TempTree.h"

namespace zelmor {
namespace {

TEST(Journal, FieldsKeepEveryByte) {
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  for (const std::string& text : {all, std::string("a\tb\nc\\d"), std::string("\\x41"), std::string()}) {
    const std::string escaped = EscapeField(text);
    EXPECT_EQ(escaped.find_first_of("\t\n"), std::string::npos);
    EXPECT_EQ(UnescapeField(escaped), text);
  }
}

TEST(Journal, WrittenRecordsReadBackAndACutLineIsPassedOver) {
  test::TempTree tree;
  JournalHead head;
  head.settings.ExtMode = 2;
  head.prefix = "P\tX";
  head.destination = "/dest";
  head.folders = {{"/a\nb", true}, {"/c", false}};
  int error = -1;
  std::string path;
  {
    auto writer = JournalWriter::Create(tree.Path("j"), head, error);
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(error, 0);
    path = writer->Path();
    writer->Add({JournalRecord::Kind::MakeFolder, "/dest/000000", {}, -1, {}});
    writer->Add({JournalRecord::Kind::Copy, "/a\nb/x.jpg", "/dest/000000/IMG.jpg", 42, {1700000000, 123}});
    writer->Add({JournalRecord::Kind::Delete, "/a\nb/x.jpg", {}, -1, {}});
  }
  JournalContents c;
  ASSERT_TRUE(ReadJournal(path, c));
  EXPECT_TRUE(c.complete);
  EXPECT_FALSE(c.undone);
  EXPECT_EQ(c.head.settings.ExtMode, 2);
  EXPECT_EQ(c.head.prefix, "P\tX");
  EXPECT_EQ(c.head.folders, head.folders);
  ASSERT_EQ(c.records.size(), 3u);
  EXPECT_EQ(c.records[1].path, "/a\nb/x.jpg");
  EXPECT_EQ(c.records[1].target, "/dest/000000/IMG.jpg");
  EXPECT_EQ(c.records[1].size, 42);
  EXPECT_EQ(c.records[1].modified, (FileTime{1700000000, 123}));

  // A journal whose run was killed in the middle of writing a record.
  tree.File("cut.journal", "zelmor-journal 1\nmove\t/a\t/b\t1\t2.000000000\nmove\t/c\t/d\t");
  JournalContents cut;
  ASSERT_TRUE(ReadJournal(tree.Path("cut.journal"), cut));
  EXPECT_FALSE(cut.complete);
  ASSERT_EQ(cut.records.size(), 1u);
  EXPECT_EQ(MarkUndone(tree.Path("cut.journal")), 0);
  JournalContents marked;
  ASSERT_TRUE(ReadJournal(tree.Path("cut.journal"), marked));
  EXPECT_TRUE(marked.undone);
  EXPECT_FALSE(ReadJournal(tree.Path("nothing"), marked));
}

TEST(Journal, UndoMakesAgainAFolderWhoseRemovalWasNotRecorded) {
  // A run killed after removing an emptied folder but before writing that down.
  test::TempTree tree;
  tree.File("dest/IMG000000.jpg", "x");
  JournalContents j;
  j.records.push_back({JournalRecord::Kind::Move, tree.Path("src/a/b/x.jpg"), tree.Path("dest/IMG000000.jpg"), 1, {}});
  fs::PosixFileSystem fs;
  const UndoOutcome out = UndoJournal(j, fs);
  EXPECT_TRUE(out.left.empty());
  EXPECT_EQ(out.restored, 1u);
  EXPECT_EQ(tree.Read("src/a/b/x.jpg"), "x");
  EXPECT_FALSE(tree.Exists("dest/IMG000000.jpg"));
}

}  // namespace
}  // namespace zelmor
