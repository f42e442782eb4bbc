#pragma once

#include <QAbstractTableModel>
#include <QImage>

#include <memory>
#include <vector>

#include "model/FileList.h"
#include "model/PictureLoader.h"

namespace zelmor {

// The rows of a FileList for a QTableView: one row per file, the columns of FileColumn.
// The picture of a row is asked for when the view first shows it, read off the window
// thread (PictureLoader) and scaled there; the row is drawn again once it has come.
class FileTableModel final : public QAbstractTableModel {
  Q_OBJECT

 public:
  // The height of the pictures, in the font's lines: a row shows about two lines.
  static constexpr int kPictureLines = 2;

  FileTableModel(std::shared_ptr<FileList> list, int pictureHeight, QObject* parent);
  ~FileTableModel() override;

  const FileList& List() const { return *list_; }
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // Whether the picture of `row` came, and whether it was none.
  bool HasPicture(int row) const;
  bool HasNoPicture(int row) const;

 signals:
  // A row's picture came (or that it has none).
  void PictureCame(int row);

 private:
  enum class Picture : unsigned char { Unasked, Asked, Shown, None };
  void Take(int row, const QImage& picture, bool read);

  std::shared_ptr<FileList> list_;
  int pictureHeight_;
  mutable std::vector<Picture> state_;
  std::vector<QImage> pictures_;
  // Made last and gone first: its thread calls back into this model.
  std::unique_ptr<PictureLoader> loader_;
};

}  // namespace zelmor
