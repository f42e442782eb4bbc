#include "win32/FileListControl.h"

#include <algorithm>

#include "engine/CaptureDate.h"
#include "engine/fs/NativeFileSystem.h"
#include "win32/JpegPicture.h"

namespace zelmor::win32 {

namespace {

// Each column's width at the start, in designed pixels; the user widens or narrows them
// at the header.
constexpr int kColumnWidths[kFileColumns] = {0, 250, 220, 50, 120, 100, 150};

fs::NativeFileSystem& Disk() {
  static fs::NativeFileSystem disk;
  return disk;
}

}  // namespace

FileListControl::FileListControl(std::shared_ptr<FileList> files, HWND list, HWND filter, HWND shown,
                                 int pictureHeight, UINT dpi)
    : files_(std::move(files)),
      list_(list),
      filter_(filter),
      shown_(shown),
      pictureWidth_(pictureHeight * 3 / 2),
      pictureHeight_(pictureHeight),
      state_(files_->Size(), Picture::Unasked),
      image_(files_->Size(), -1) {
  ListView_SetExtendedListViewStyle(list_, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER | LVS_EX_HEADERDRAGDROP);
  // The image list makes the rows as tall as the pictures. It is this control's, freed
  // once, by its destructor: a view would free it as it goes, and the window takes its
  // views down before the control goes (and so does an owner that goes first).
  ::SetWindowLongPtrW(list_, GWL_STYLE, ::GetWindowLongPtrW(list_, GWL_STYLE) | LVS_SHAREIMAGELISTS);
  images_ = ImageList_Create(pictureWidth_, pictureHeight_, ILC_COLOR32, 64, 64);
  ListView_SetImageList(list_, images_, LVSIL_SMALL);
  for (int c = 0; c < kFileColumns; ++c) {
    const std::wstring title = Wide(FileColumnTitle(static_cast<FileColumn>(c)));
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    column.pszText = const_cast<wchar_t*>(title.c_str());
    column.cx = c == 0 ? pictureWidth_ + Scaled(12, dpi) : Scaled(kColumnWidths[c], dpi);
    column.iSubItem = c;
    ListView_InsertColumn(list_, c, &column);
  }
  for (int f = 0; f < kFileFilters; ++f) {
    ::SendMessageW(filter_, CB_ADDSTRING, 0,
                   reinterpret_cast<LPARAM>(Wide(FileFilterText(static_cast<FileFilter>(f), files_->Tense())).c_str()));
  }
  ::SendMessageW(filter_, CB_SETCURSEL, 0, 0);
  HWND window = ::GetParent(list_);
  loader_ = std::make_unique<PictureLoader>(
      MakePreviewReader(), Disk(), [this, window](std::size_t row, std::vector<unsigned char> jpeg, bool read) {
        // Decoded and scaled here, off the window thread.
        HBITMAP picture = read ? JpegPicture(jpeg, pictureWidth_, pictureHeight_) : nullptr;
        {
          std::lock_guard lock(cameMutex_);
          if (read) {
            came_.emplace_back(row, picture);
          } else {
            dropped_.push_back(row);
          }
        }
        ::PostMessageW(window, kPicturesMessage, 0, 0);
      });
  Arrange();
}

FileListControl::~FileListControl() {
  loader_.reset();
  for (const auto& [row, bitmap] : came_) {
    if (bitmap != nullptr) ::DeleteObject(bitmap);
  }
  ListView_SetImageList(list_, nullptr, LVSIL_SMALL);
  if (images_ != nullptr) ImageList_Destroy(images_);
}

void FileListControl::Arrange() {
  const auto filter = static_cast<FileFilter>(std::max<LRESULT>(0, ::SendMessageW(filter_, CB_GETCURSEL, 0, 0)));
  files_->Arrange(filter, sortedBy_, ascending_);
  ListView_SetItemCountEx(list_, static_cast<int>(files_->Shown().size()), 0);
  ::InvalidateRect(list_, nullptr, TRUE);
  // The sorted column's header shows the order.
  HWND header = ListView_GetHeader(list_);
  for (int c = 0; c < kFileColumns; ++c) {
    HDITEMW item{};
    item.mask = HDI_FORMAT;
    Header_GetItem(header, c, &item);
    item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
    if (c == static_cast<int>(sortedBy_)) item.fmt |= ascending_ ? HDF_SORTUP : HDF_SORTDOWN;
    Header_SetItem(header, c, &item);
  }
  ShowCount();
}

void FileListControl::ShowCount() {
  SetWindowTextUtf8(shown_, FileListCountText(files_->Shown().size(), files_->Size()));
}

void FileListControl::FilterChanged() { Arrange(); }

bool FileListControl::OnNotify(const NMHDR& header, LRESULT& result) {
  if (header.hwndFrom != list_) return false;
  switch (header.code) {
    case LVN_GETDISPINFOW: {
      auto& item = const_cast<NMLVDISPINFOW&>(reinterpret_cast<const NMLVDISPINFOW&>(header)).item;
      const auto shown = static_cast<std::size_t>(item.iItem);
      if (shown >= files_->Shown().size()) return true;
      const std::size_t row = files_->Shown()[shown];
      if ((item.mask & LVIF_TEXT) != 0 && item.cchTextMax > 0) {
        text_ = item.iSubItem == 0 ? std::wstring() : Wide(files_->Text(row, static_cast<FileColumn>(item.iSubItem)));
        const std::size_t n = std::min<std::size_t>(text_.size(), static_cast<std::size_t>(item.cchTextMax) - 1);
        std::copy_n(text_.c_str(), n, item.pszText);
        item.pszText[n] = L'\0';
      }
      if ((item.mask & LVIF_IMAGE) != 0) {
        // Asked for as the view draws the row: only the rows in view are ever read.
        if (state_[row] == Picture::Unasked && files_->WantsPicture(row)) {
          state_[row] = Picture::Asked;
          loader_->Ask(row, files_->PictureSource(row));
        }
        item.iImage = image_[row] >= 0 ? image_[row] : I_IMAGENONE;
      }
      result = 0;
      return true;
    }
    case LVN_COLUMNCLICK: {
      const auto column = static_cast<FileColumn>(reinterpret_cast<const NMLISTVIEW&>(header).iSubItem);
      ascending_ = column == sortedBy_ ? !ascending_ : true;
      sortedBy_ = column;
      Arrange();
      result = 0;
      return true;
    }
    default:
      return false;
  }
}

void FileListControl::TakePictures() {
  std::vector<std::pair<std::size_t, HBITMAP>> came;
  std::vector<std::size_t> dropped;
  {
    std::lock_guard lock(cameMutex_);
    came.swap(came_);
    dropped.swap(dropped_);
  }
  for (const std::size_t row : dropped) {
    if (state_[row] == Picture::Asked) state_[row] = Picture::Unasked;  // asked again when drawn again
  }
  for (const auto& [row, bitmap] : came) {
    if (bitmap == nullptr) {
      state_[row] = Picture::None;
      continue;
    }
    image_[row] = ImageList_Add(images_, bitmap, nullptr);
    ::DeleteObject(bitmap);
    state_[row] = image_[row] >= 0 ? Picture::Shown : Picture::None;
  }
  if (!came.empty()) ::InvalidateRect(list_, nullptr, FALSE);
}

}  // namespace zelmor::win32
