#pragma once

#include <QListWidget>

#include <string>
#include <vector>

namespace zelmor {

// The source folder list: entries with a check box each, in the order they were added
// or moved, never sorted. Takes folders dropped from a file manager.
class FolderListBox : public QListWidget {
  Q_OBJECT

 public:
  explicit FolderListBox(QWidget* parent = nullptr);

  void Append(const QString& text, bool checked);
  bool IsEntryChecked(int index) const;

 signals:
  void pathsDropped(const std::vector<std::string>& paths);

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
};

}  // namespace zelmor
