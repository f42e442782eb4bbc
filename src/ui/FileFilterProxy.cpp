/*
 * Narrows and orders the rows of a FileTableModel by asking its FileList about each row, without
 * reading the cells' display texts.
 */
#include "ui/FileFilterProxy.h"

#include "ui/FileTableModel.h"

namespace zelmor {

FileFilterProxy::FileFilterProxy(FileTableModel& files, QObject* parent) : QSortFilterProxyModel(parent), files_(files) {
  setSourceModel(&files);
  // A picture coming in changes no row's place.
  setDynamicSortFilter(false);
}

void FileFilterProxy::SetFilter(FileFilter filter) {
  filter_ = filter;
  invalidateRowsFilter();
}

bool FileFilterProxy::filterAcceptsRow(int row, const QModelIndex&) const {
  return Shows(filter_, files_.List().Row(static_cast<std::size_t>(row)));
}

bool FileFilterProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const {
  // Both indexes are the source model's, so their rows number the list directly, whatever the
  // view's current order.
  return files_.List().Before(static_cast<std::size_t>(left.row()), static_cast<std::size_t>(right.row()),
                              static_cast<FileColumn>(left.column()));
}

}  // namespace zelmor
