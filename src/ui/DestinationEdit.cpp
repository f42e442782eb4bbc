#include "ui/DestinationEdit.h"

#include <QDragEnterEvent>
#include <QDropEvent>

#include "ui/DropPaths.h"

namespace zelmor {

DestinationEdit::DestinationEdit(QWidget* parent) : QLineEdit(parent) {
  setReadOnly(true);
  setAcceptDrops(true);
  // A long path is cut by the field; its tool tip shows it whole.
  connect(this, &QLineEdit::textChanged, this, [this](const QString& text) { setToolTip(text); });
}

void DestinationEdit::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void DestinationEdit::dragMoveEvent(QDragMoveEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void DestinationEdit::dropEvent(QDropEvent* event) {
  emit pathsDropped(DropPaths(event->mimeData()));
  event->acceptProposedAction();
}

}  // namespace zelmor
