/*
 * Checks the file list's model on six rows built by hand, with no files on disk. The rows go into
 * a list in the done tense, which is filtered and sorted again and again and read back through its
 * shown indexes. The texts and picture paths are then asked for by row index, and a second list
 * over the same rows checks the planned tense.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "model/FileList.h"
#include "model/MainModel.h"

using namespace zelmor;

namespace {

FileRow Row(std::string path, FileFate fate, std::string to = {}) {
  FileRow row;
  row.path = std::move(path);
  row.fate = fate;
  row.to = std::move(to);
  return row;
}

FileRow Dated(FileRow row, WallClock when) {
  row.dated = true;
  row.date.origin = DateOrigin::Capture;
  row.date.captured = when;
  return row;
}

// Shown() gives row indexes in display order, so looking each one up turns the current filter and
// sort into paths to compare.
std::vector<std::string> Sources(const FileList& list) {
  std::vector<std::string> out;
  for (const std::uint32_t i : list.Shown()) out.push_back(list.Row(i).path);
  return out;
}

// The files of each filter, sorted by each column both ways, and the texts of each kind
// of row, planned and done.
TEST(FileList, FiltersSortsAndSaysWhatBecameOfEachFile) {
  // The order of these pushes matters: the checks below name rows by index, 0 for b.jpg to 5 for
  // e.jpg. A new row belongs at the end.
  std::vector<FileRow> rows;
  rows.push_back(Dated(Row("/p/b.jpg", FileFate::Taken, "/d/IMG000002.jpg"), {2004, 5, 2, 10, 0, 0}));
  // The earlier date has the higher serial, so sorting by date and by destination give different
  // orders for these two rows.
  rows.push_back(Dated(Row("/p/a.jpg", FileFate::Taken, "/d/IMG000003.jpg"), {2004, 5, 1, 10, 0, 0}));
  FileRow early = Dated(Row("/p/c.jpg", FileFate::Left), {2003, 1, 1, 0, 0, 0});
  early.why = LeftWhy::BeforeRange;
  rows.push_back(early);
  FileRow notes = Row("/p/notes.txt", FileFate::Left);
  notes.why = LeftWhy::Extension;
  rows.push_back(notes);
  rows.push_back(Row("/p/twin.jpg", FileFate::AlreadyThere, "/d/old.jpg"));
  FileRow failed = Row("/p/e.jpg", FileFate::Failed);
  failed.action = "move";
  failed.error = ENOSPC;
  rows.push_back(failed);
  Settings settings;
  settings.ExtMode = 1;
  FileList list(rows, settings, FileListTense::Done);

  // Before any Arrange the list shows all rows by source path, ascending: e.jpg, pushed last,
  // comes fourth.
  EXPECT_EQ(Sources(list), (std::vector<std::string>{"/p/a.jpg", "/p/b.jpg", "/p/c.jpg", "/p/e.jpg", "/p/notes.txt",
                                                     "/p/twin.jpg"}));
  list.Arrange(FileFilter::Taken, FileColumn::Date, false);
  EXPECT_EQ(Sources(list), (std::vector<std::string>{"/p/b.jpg", "/p/a.jpg"}));
  list.Arrange(FileFilter::Taken, FileColumn::Destination, true);
  EXPECT_EQ(Sources(list), (std::vector<std::string>{"/p/b.jpg", "/p/a.jpg"}));
  // Left also takes in the file already at the destination, but not the failed one.
  list.Arrange(FileFilter::Left, FileColumn::Source, true);
  EXPECT_EQ(Sources(list), (std::vector<std::string>{"/p/c.jpg", "/p/notes.txt", "/p/twin.jpg"}));
  list.Arrange(FileFilter::Failed, FileColumn::Source, true);
  EXPECT_EQ(Sources(list), (std::vector<std::string>{"/p/e.jpg"}));
  list.Arrange(FileFilter::AlreadyThere, FileColumn::Source, true);
  EXPECT_EQ(Sources(list), (std::vector<std::string>{"/p/twin.jpg"}));
  // Undated rows sort before dated ones; the source's path breaks ties.
  list.Arrange(FileFilter::All, FileColumn::Date, true);
  EXPECT_EQ(Sources(list), (std::vector<std::string>{"/p/e.jpg", "/p/notes.txt", "/p/twin.jpg", "/p/c.jpg", "/p/a.jpg",
                                                     "/p/b.jpg"}));

  // Index 0 is still b.jpg, though the sort above shows it last: sorting doesn't renumber rows.
  EXPECT_EQ(list.Text(0, FileColumn::Date), "2004/05/02 10:00:00");
  EXPECT_EQ(list.Text(0, FileColumn::DateOrigin), "撮影日時");
  EXPECT_EQ(list.Text(0, FileColumn::Operation), "複製");
  EXPECT_EQ(list.Text(0, FileColumn::Outcome), "済み");
  EXPECT_EQ(list.Text(2, FileColumn::Outcome), "残した（開始日より前）");
  EXPECT_EQ(list.Text(2, FileColumn::Operation), "");
  EXPECT_EQ(list.Text(3, FileColumn::Outcome), "残した（対象外の拡張子）");
  EXPECT_EQ(list.Text(3, FileColumn::DateOrigin), "使わない");
  EXPECT_EQ(list.Text(4, FileColumn::Outcome), "残した（抽出先に既にある）");
  EXPECT_EQ(list.Text(4, FileColumn::Destination), "/d/old.jpg");
  // The verb comes from the row's own action, "move", although this list's settings copy.
  EXPECT_EQ(list.Text(5, FileColumn::Outcome), "失敗: 移動、ディスクの空きが足りません");

  // A file that went is looked at in its new place; a photo of a kind with previews only.
  EXPECT_EQ(list.PictureSource(0), "/d/IMG000002.jpg");
  // This row has a destination path too, but that is its twin's; the picture comes from the
  // source, which stayed.
  EXPECT_EQ(list.PictureSource(4), "/p/twin.jpg");
  EXPECT_TRUE(list.WantsPicture(0));
  EXPECT_FALSE(list.WantsPicture(3));

  // Default settings turn the operation of row 0 from 複製 into 移動, and its picture comes from the
  // source, as nothing has moved yet.
  FileList planned(rows, Settings{}, FileListTense::Planned);
  EXPECT_EQ(planned.Text(0, FileColumn::Outcome), "対象");
  EXPECT_EQ(planned.Text(0, FileColumn::Operation), "移動");
  EXPECT_EQ(planned.Text(2, FileColumn::Outcome), "残す（開始日より前）");
  EXPECT_EQ(planned.Text(5, FileColumn::Outcome), "扱えない見込み: 移動、ディスクの空きが足りません");
  EXPECT_EQ(planned.PictureSource(0), "/p/b.jpg");
}

}  // namespace
