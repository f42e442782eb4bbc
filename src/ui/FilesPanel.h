#pragma once

#include <QComboBox>
#include <QLabel>
#include <QTableView>
#include <QWidget>

#include <memory>

#include "model/FileList.h"

namespace zelmor {

class FileFilterProxy;
class FileTableModel;

// Every file of a planned or a made run in a table that can be sorted by any column (a
// click on its header) and filtered (表示), with the count it shows, and a small picture
// of each photo: 抽出の確認 and 抽出結果 show one.
class FilesPanel final : public QWidget {
  Q_OBJECT

 public:
  FilesPanel(std::shared_ptr<FileList> list, QWidget* parent);

  QComboBox* Filter;
  QLabel* Shown;
  QTableView* Files;
  FileTableModel* Table;
  FileFilterProxy* Sorted;

  // The height the table needs for kFileRowsInView rows and its header.
  int TableHeightForRows() const;

 private:
  void ShowCount();
};

// Gives `window`, which holds `files`, room for about kFileRowsInView rows of it and the width
// of its columns, within the screen's work area.
void ResizeForRows(QWidget* window, const FilesPanel* files);
// Moves `window` as little as needed for its frame to lie within the screen's work area.
void KeepWithinScreen(QWidget* window);

}  // namespace zelmor
