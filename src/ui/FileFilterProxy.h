#pragma once

#include <QSortFilterProxyModel>

#include "model/FileList.h"

namespace zelmor {

class FileTableModel;

// The rows of a FileTableModel that a filter lets through, sorted as the model's list
// sorts them (FileList::Before), so that both toolkits order a list alike.
class FileFilterProxy final : public QSortFilterProxyModel {
  Q_OBJECT

 public:
  FileFilterProxy(FileTableModel& files, QObject* parent);

  void SetFilter(FileFilter filter);
  FileFilter Filter() const { return filter_; }

 protected:
  bool filterAcceptsRow(int row, const QModelIndex& parent) const override;
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

 private:
  FileTableModel& files_;
  FileFilter filter_ = FileFilter::All;
};

}  // namespace zelmor
