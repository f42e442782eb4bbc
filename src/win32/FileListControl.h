#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "model/FileList.h"
#include "model/PictureLoader.h"
#include "win32/Window.h"

#include <commctrl.h>

namespace zelmor::win32 {

// Every file of a planned or a made run in a virtual list view (LVS_OWNERDATA): the view
// asks for the rows it draws only, so that 100,000 rows open and scroll at once. A click
// on a column's header sorts by it (again: the other way), the filter box (表示) picks
// the files shown, and a photo's row shows its preview, read off the window thread and
// put into the view's image list when it comes. The window that holds the controls
// passes their notifications on.
class FileListControl {
 public:
  // `list`: the view, made by the window; `filter`: its drop-down list; `shown`: the
  // count's label. `pictureHeight` in pixels at the window's DPI.
  FileListControl(std::shared_ptr<FileList> files, HWND list, HWND filter, HWND shown, int pictureHeight,
                  UINT dpi);
  ~FileListControl();
  FileListControl(const FileListControl&) = delete;
  FileListControl& operator=(const FileListControl&) = delete;

  // A WM_NOTIFY from the list view; true when served, with the result in `result`.
  bool OnNotify(const NMHDR& header, LRESULT& result);
  // The filter box picked another entry.
  void FilterChanged();
  // kPicturesMessage came: the pictures read since are put in.
  void TakePictures();
  // The window's message that says pictures came.
  static constexpr UINT kPicturesMessage = WM_APP + 40;

  const FileList& List() const { return *files_; }
  HWND View() const { return list_; }
  // Whether the picture of row `row` of the list (FileList's numbering) was shown, or
  // found to be none.
  bool HasPicture(std::size_t row) const { return image_[row] >= 0; }
  bool HasNoPicture(std::size_t row) const { return state_[row] == Picture::None; }

 private:
  enum class Picture : unsigned char { Unasked, Asked, Shown, None };
  void Arrange();
  void ShowCount();

  std::shared_ptr<FileList> files_;
  HWND list_;
  HWND filter_;
  HWND shown_;
  int pictureWidth_;
  int pictureHeight_;
  HIMAGELIST images_ = nullptr;
  FileColumn sortedBy_ = FileColumn::Source;
  bool ascending_ = true;
  std::vector<Picture> state_;
  std::vector<int> image_;  // the image list's index of each row's picture, or -1
  std::wstring text_;       // the text last handed to the view
  // Pictures made on the loader's thread, waiting for the window thread; null: none.
  std::mutex cameMutex_;
  std::vector<std::pair<std::size_t, HBITMAP>> came_;
  std::vector<std::size_t> dropped_;
  std::unique_ptr<PictureLoader> loader_;  // last: its thread calls into the members above
};

}  // namespace zelmor::win32
