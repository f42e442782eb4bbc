/*
 * Turns the rows of a run, planned or made, into the Japanese texts of a table, and filters and
 * sorts them by index. The constructor works out one operation text for the list and one date text
 * per row, then calls Arrange, so Shown has an order from the start. After that rows_ and dates_
 * stay parallel and keep their order, and Arrange rewrites shown_ alone. Text, Before and the
 * picture methods take an index into rows_, so a position in the table must first go through
 * Shown.
 */
#include "model/FileList.h"

#include <algorithm>
#include <numeric>

#include "engine/AsciiCase.h"
#include "engine/platform/Platform.h"
#include "model/WindowTexts.h"

namespace zelmor {

namespace {

const char* LeftWhyText(LeftWhy why) {
  switch (why) {
    case LeftWhy::BeforeRange: return "開始日より前";
    case LeftWhy::AfterRange: return "終了日より後";
    case LeftWhy::Extension: return "対象外の拡張子";
    case LeftWhy::Link: return "リンク・特殊ファイル";
    case LeftWhy::None: break;
  }
  return "";
}

// The tense picks the wording and the fate the pattern: a planned row left with BeforeRange gives
// "残す（開始日より前）", the same row of a finished run "残した（開始日より前）".
std::string OutcomeText(const FileRow& row, FileListTense tense) {
  const bool planned = tense == FileListTense::Planned;
  switch (row.fate) {
    case FileFate::Taken: return planned ? "対象" : "済み";
    case FileFate::Left: return std::string(planned ? "残す（" : "残した（") + LeftWhyText(row.why) + "）";
    case FileFate::AlreadyThere: return planned ? "残す（抽出先に既にある）" : "残した（抽出先に既にある）";
    case FileFate::Failed:
      return std::string(planned ? "扱えない見込み: " : "失敗: ") + FailedActionText(row.action) + "、" +
             FailureReasonText(row.error);
    case FileFate::NotReached: return "中止のため扱わず";
  }
  return {};
}

// The order of the tests decides: a row marked both unreadable and fellBack is told as unreadable.
std::string DateOriginText(const FileRow& row) {
  if (!row.dated) return "使わない";
  if (row.date.origin == DateOrigin::Capture) return "撮影日時";
  if (row.date.unreadable) return "作成・更新日時の早いほう（撮影日時を読めず）";
  if (row.date.fellBack) return "作成・更新日時の早いほう（撮影日時なし）";
  return "作成日時";
}

// "2000/11/18 21:14:19" of "2000-11-18T21:14:19": as the windows write dates.
std::string ShownDate(std::string text) {
  // Characters are swapped one for one, so the length stays and the empty text of an undated row
  // stays empty.
  for (char& c : text) {
    if (c == '-') c = '/';
    if (c == 'T') c = ' ';
  }
  return text;
}

// MoveFile 0 wins whatever ExtMode says; with another MoveFile, an ExtMode other than 1 or 2
// counts as a move.
std::string OperationOf(const Settings& settings) {
  if (settings.MoveFile == 0) return "名前の変更";
  if (settings.ExtMode == 1) return "複製";
  if (settings.ExtMode == 2) return "複製して元を削除";
  return "移動";
}

// Formats whose files keep a small preview of the photo: JPEG's Exif thumbnail, the
// previews of TIFF-based RAW files and of HEIF.
bool PhotoWithPreview(const std::string& path) {
  static const char* const kExtensions[] = {"jpg", "jpeg", "jpe", "tif", "tiff", "heic", "heif", "avif", "dng", "cr2",
                                            "cr3", "crw",  "nef", "nrw", "arw",  "srf",  "sr2",  "orf", "rw2", "raf",
                                            "pef", "srw",  "x3f", "3fr", "erf",  "kdc",  "mrw",  "mef", "iiq", "rwl"};
  const std::size_t dot = path.rfind('.');
  const std::size_t separator = platform::LastSeparator(path);
  // A dot before the last separator belongs to a folder: in "/a.b/photo" the dot is at 2 and the
  // separator at 4, so the file has no extension.
  if (dot == std::string::npos || (separator != std::string::npos && separator > dot)) return false;
  const std::string_view ext = std::string_view(path).substr(dot + 1);
  return std::any_of(std::begin(kExtensions), std::end(kExtensions),
                     [&](const char* e) { return EqualsIgnoreAsciiCase(ext, e); });
}

}  // namespace

const char* FileColumnTitle(FileColumn column) {
  switch (column) {
    case FileColumn::Picture: return "画像";
    case FileColumn::Source: return "元のファイル";
    case FileColumn::Destination: return "行き先";
    case FileColumn::Operation: return "操作";
    case FileColumn::Date: return "日時";
    case FileColumn::DateOrigin: return "日時の出どころ";
    case FileColumn::Outcome: return "結果";
  }
  return "";
}

std::string FileFilterText(FileFilter filter, FileListTense tense) {
  const bool planned = tense == FileListTense::Planned;
  switch (filter) {
    case FileFilter::All: return "すべて";
    case FileFilter::Taken: return planned ? "対象のファイル" : "扱ったファイル";
    case FileFilter::Left: return planned ? "残すファイルと理由" : "残したファイルと理由";
    case FileFilter::Failed: return planned ? "扱えない見込みのもの" : "扱えなかったもの";
    case FileFilter::AlreadyThere: return "抽出先に既にあるもの";
  }
  return {};
}

// The whole number comes first in the text, the reverse of the parameters: shown 5 and all 20 give
// "20 件中 5 件を表示".
std::string FileListCountText(std::size_t shown, std::size_t all) {
  return Thousands(all) + " 件中 " + Thousands(shown) + " 件を表示";
}

// The filters overlap: an AlreadyThere row passes both Left and AlreadyThere, and a NotReached row
// counts as left.
bool Shows(FileFilter filter, const FileRow& row) {
  switch (filter) {
    case FileFilter::All: return true;
    case FileFilter::Taken: return row.fate == FileFate::Taken;
    case FileFilter::Left: return row.fate == FileFate::Left || row.fate == FileFate::AlreadyThere || row.fate == FileFate::NotReached;
    case FileFilter::Failed: return row.fate == FileFate::Failed;
    case FileFilter::AlreadyThere: return row.fate == FileFate::AlreadyThere;
  }
  return false;
}

FileList::FileList(std::vector<FileRow> rows, const Settings& settings, FileListTense tense)
    : rows_(std::move(rows)), tense_(tense), operation_(OperationOf(settings)) {
  dates_.reserve(rows_.size());
  // Reads rows_, since the parameter has been moved from by now. Undated rows get an empty text
  // too, which keeps the indexes of dates_ and rows_ equal.
  for (const FileRow& row : rows_) dates_.push_back(row.dated ? LocalDateText(row.date) : std::string());
  Arrange(FileFilter::All, FileColumn::Source, true);
}

std::string FileList::Text(std::size_t i, FileColumn column) const {
  const FileRow& row = rows_[i];
  switch (column) {
    case FileColumn::Picture: return {};
    case FileColumn::Source: return row.path;
    case FileColumn::Destination: return row.to;
    case FileColumn::Operation:
      // Rows that were left or not reached show no operation, since nothing is done to them.
      return row.fate == FileFate::Taken || row.fate == FileFate::Failed ? operation_ : std::string();
    case FileColumn::Date: return ShownDate(dates_[i]);
    case FileColumn::DateOrigin: return DateOriginText(row);
    case FileColumn::Outcome: return OutcomeText(row, tense_);
  }
  return {};
}

// Dates are compared as stored in dates_, year first, so text order is time order, and undated
// rows come first when ascending. Source leaves order at 0 and so sorts by path, as does Picture,
// whose texts are all empty. Texts compare byte by byte, so "Z" comes before "a".
bool FileList::Before(std::size_t a, std::size_t b, FileColumn column) const {
  int order = 0;
  switch (column) {
    case FileColumn::Source: break;
    case FileColumn::Destination: order = rows_[a].to.compare(rows_[b].to); break;
    case FileColumn::Date: order = dates_[a].compare(dates_[b]); break;
    case FileColumn::Picture:
    case FileColumn::Operation:
    case FileColumn::DateOrigin:
    case FileColumn::Outcome: order = Text(a, column).compare(Text(b, column)); break;
  }
  if (order != 0) return order < 0;
  return rows_[a].path < rows_[b].path;
}

bool FileList::WantsPicture(std::size_t i) const {
  const FileRow& row = rows_[i];
  return row.why != LeftWhy::Link && PhotoWithPreview(row.path);
}

const std::string& FileList::PictureSource(std::size_t i) const {
  const FileRow& row = rows_[i];
  // A planned row still has its file at the source, even when its destination is known. The
  // reference points into rows_ and lives no longer than the list.
  return tense_ == FileListTense::Done && row.fate == FileFate::Taken && !row.to.empty() ? row.to : row.path;
}

void FileList::Arrange(FileFilter filter, FileColumn column, bool ascending) {
  shown_.clear();
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (Shows(filter, rows_[i])) shown_.push_back(static_cast<std::uint32_t>(i));
  }
  std::stable_sort(shown_.begin(), shown_.end(), [&](std::uint32_t a, std::uint32_t b) {
    // Descending swaps the arguments instead of negating the result: a negated Before would be
    // true both ways for equal rows, which std::stable_sort does not allow. Ties by path are
    // therefore reversed as well.
    return ascending ? Before(a, b, column) : Before(b, a, column);
  });
}

}  // namespace zelmor
