/*
 * Shows checkable entries in the order they are appended and turns a drop that carries URLs into
 * one pathsDropped signal. The drop itself adds no entry here: the receiver of the signal decides
 * what becomes of the paths.
 */
#include "ui/FolderListBox.h"

#include <QDragEnterEvent>
#include <QDropEvent>

#include "ui/DropPaths.h"

namespace zelmor {

FolderListBox::FolderListBox(QWidget* parent) : QListWidget(parent) {
  setSortingEnabled(false);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setDragDropMode(QAbstractItemView::DropOnly);
  setAcceptDrops(true);
  setUniformItemSizes(true);
}

void FolderListBox::Append(const QString& text, bool checked) {
  auto* item = new QListWidgetItem(text);
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
  item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
  addItem(item);
}

// An index outside the list yields a null item and so reads as unchecked, which spares callers a
// range check.
bool FolderListBox::IsEntryChecked(int index) const {
  const QListWidgetItem* entry = item(index);
  return entry != nullptr && entry->checkState() == Qt::Checked;
}

void FolderListBox::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void FolderListBox::dragMoveEvent(QDragMoveEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void FolderListBox::dropEvent(QDropEvent* event) {
  emit pathsDropped(DropPaths(event->mimeData()));
  event->acceptProposedAction();
}

}  // namespace zelmor
