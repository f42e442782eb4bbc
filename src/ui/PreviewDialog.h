#pragma once

#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "model/MainModel.h"
#include "ui/FilesPanel.h"

namespace zelmor {

// 抽出の確認: what a planned run would do, before it is done: how many files it would move,
// copy or rename, into which folder and numbered sub-folders, how many files it would
// leave and why, and every file in a list: where it would go, or why it would stay. 実行
// accepts, キャンセル rejects.
class PreviewDialog : public QDialog {
  Q_OBJECT

 public:
  PreviewDialog(const PreviewTexts& texts, QWidget* owner);

  QLabel* Counts;
  QLabel* Where;
  FilesPanel* Files;
  QLabel* Left;
  QPushButton* BtRun;
  QPushButton* BtCancel;
};

}  // namespace zelmor
