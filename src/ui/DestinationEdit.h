#pragma once

#include <QLineEdit>

#include <string>
#include <vector>

namespace zelmor {

// The destination field: read-only, filled by the folder browser, the settings file or
// a folder dropped on it.
class DestinationEdit : public QLineEdit {
  Q_OBJECT

 public:
  explicit DestinationEdit(QWidget* parent = nullptr);

 signals:
  void pathsDropped(const std::vector<std::string>& paths);

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
};

}  // namespace zelmor
