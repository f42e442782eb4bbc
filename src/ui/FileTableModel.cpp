/*
 * Serves a FileList to a table view and fills in the pictures as they are drawn. A row's picture
 * goes from Unasked to Asked when data() first needs it; the loader's callback then decodes and
 * scales it and posts the result to Take, which settles the row as Shown or None, or puts it back
 * to Unasked after a failed read. Only the window thread touches the states and the stored
 * pictures, so they need no lock.
 */
#include "ui/FileTableModel.h"

#include <QMetaObject>
#include <QPixmap>

#include "engine/CaptureDate.h"
#include "engine/fs/NativeFileSystem.h"

namespace zelmor {

namespace {

QString ToQt(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// One file system object serves every model; it is made at the first call and lives until the
// program ends.
fs::NativeFileSystem& Disk() {
  static fs::NativeFileSystem disk;
  return disk;
}

}  // namespace

FileTableModel::FileTableModel(std::shared_ptr<FileList> list, int pictureHeight, QObject* parent)
    : QAbstractTableModel(parent),
      list_(std::move(list)),
      pictureHeight_(pictureHeight),
      state_(list_->Size(), Picture::Unasked),
      pictures_(list_->Size()) {
  loader_ = std::make_unique<PictureLoader>(
      MakePreviewReader(), Disk(), [this](std::size_t row, std::vector<unsigned char> jpeg, bool read) {
        // Decoded and scaled here, off the window thread; a picture that cannot be decoded
        // is none.
        QImage picture;
        // With no bytes or a failed decoding the picture stays null, which Take reads as none.
        if (!jpeg.empty() &&
            picture.loadFromData(jpeg.data(), static_cast<int>(jpeg.size()), "JPEG") && !picture.isNull()) {
          picture = picture.scaledToHeight(pictureHeight_, Qt::SmoothTransformation);
        }
        // Queued to the model's own thread; Qt drops the call if the model is destroyed before it
        // is delivered.
        QMetaObject::invokeMethod(this, [this, row, picture, read] { Take(static_cast<int>(row), picture, read); },
                                  Qt::QueuedConnection);
      });
}

// The loader goes while the members its callback uses still exist.
FileTableModel::~FileTableModel() { loader_.reset(); }

int FileTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(list_->Size());
}

int FileTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kFileColumns; }

QVariant FileTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const auto row = static_cast<std::size_t>(index.row());
  const auto column = static_cast<FileColumn>(index.column());
  if (column == FileColumn::Picture) {
    if (role != Qt::DecorationRole) return {};
    // Asked for as the view draws the row: only the rows in view are ever read.
    if (state_[row] == Picture::Unasked && list_->WantsPicture(row)) {
      // Marked before asking, so that drawing the row again while the picture is on its way does
      // not ask twice.
      state_[row] = Picture::Asked;
      loader_->Ask(row, list_->PictureSource(row));
    }
    // Converted here and not in the loader's callback, because a QPixmap belongs to the window
    // thread.
    if (state_[row] == Picture::Shown) return QPixmap::fromImage(pictures_[row]);
    return {};
  }
  if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return ToQt(list_->Text(row, column));
  return {};
}

QVariant FileTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, orientation, role);
  return QString::fromUtf8(FileColumnTitle(static_cast<FileColumn>(section)));
}

bool FileTableModel::HasPicture(int row) const { return state_[static_cast<std::size_t>(row)] == Picture::Shown; }
bool FileTableModel::HasNoPicture(int row) const { return state_[static_cast<std::size_t>(row)] == Picture::None; }

void FileTableModel::Take(int row, const QImage& picture, bool read) {
  const auto at = static_cast<std::size_t>(row);
  if (!read) {
    state_[at] = Picture::Unasked;  // asked again when it is drawn again
    return;
  }
  if (picture.isNull()) {
    // Final for this model: data() asks only for rows that are Unasked.
    state_[at] = Picture::None;
  } else {
    pictures_[at] = picture;
    state_[at] = Picture::Shown;
    const QModelIndex cell = index(row, static_cast<int>(FileColumn::Picture));
    emit dataChanged(cell, cell, {Qt::DecorationRole});
  }
  emit PictureCame(row);
}

}  // namespace zelmor
