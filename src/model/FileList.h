#pragma once

// How a window uses it: 抽出の確認 and 抽出結果 show a FileList as a table with one row per
// file and the columns of FileColumn. A toolkit that sorts and filters by itself (a proxy
// model) asks Shows and Before; one that shows a virtual list asks Arrange and then reads
// Shown. The texts of a cell come from Text; a picture is asked for the rows in view whose
// file WantsPicture, from PictureSource (model/PictureLoader.h reads it off the window
// thread).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/RunOutcome.h"
#include "engine/Settings.h"

namespace zelmor {

// The columns of the lists, in their order.
enum class FileColumn : int { Picture, Source, Destination, Operation, Date, DateOrigin, Outcome };
inline constexpr int kFileColumns = 7;

// The rows a list shows without scrolling when its window opens, where the screen has
// room for them.
inline constexpr int kFileRowsInView = 20;

// Which files a list shows.
enum class FileFilter : int { All, Taken, Left, Failed, AlreadyThere };
inline constexpr int kFileFilters = 5;

// Whether the list is of a run still to be made (抽出の確認) or of one made (抽出結果): the
// texts say "will" or "did".
enum class FileListTense { Planned, Done };

const char* FileColumnTitle(FileColumn column);
std::string FileFilterText(FileFilter filter, FileListTense tense);
inline constexpr const char* kFileFilterCaption = "表示:";
// The count under the list: how many of how many files it shows.
std::string FileListCountText(std::size_t shown, std::size_t all);

// Whether `filter` lets `row` through.
bool Shows(FileFilter filter, const FileRow& row);

class FileList {
 public:
  FileList(std::vector<FileRow> rows, const Settings& settings, FileListTense tense);

  std::size_t Size() const { return rows_.size(); }
  const FileRow& Row(std::size_t i) const { return rows_[i]; }
  FileListTense Tense() const { return tense_; }
  // The text of row `i` in `column` (none for the picture).
  std::string Text(std::size_t i, FileColumn column) const;
  // Whether row `a` comes before row `b` sorted by `column`, ascending: dates by time,
  // the rest by text; ties by the source's path.
  bool Before(std::size_t a, std::size_t b, FileColumn column) const;
  // Whether row `i` is of a kind that may hold a preview (a photo, not a sidecar or a
  // video), and where its file is now: its new place once it went there, else its source.
  bool WantsPicture(std::size_t i) const;
  const std::string& PictureSource(std::size_t i) const;

  // The rows `filter` lets through, sorted by `column`, in Shown.
  void Arrange(FileFilter filter, FileColumn column, bool ascending);
  const std::vector<std::uint32_t>& Shown() const { return shown_; }

 private:
  std::vector<FileRow> rows_;
  FileListTense tense_;
  std::string operation_;  // what the run does to the files it takes
  std::vector<std::string> dates_;  // each row's date as the local clock shows it, "" when not read
  std::vector<std::uint32_t> shown_;
};

}  // namespace zelmor
