#pragma once

#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "model/MainModel.h"

namespace zelmor {

// 抽出の確認: what a planned run would do, before it is done: how many files it would move,
// copy or rename, into which folder and numbered sub-folders, its first and last
// operations, and how many files it would leave and why. 実行 accepts, キャンセル rejects.
class PreviewDialog : public QDialog {
  Q_OBJECT

 public:
  PreviewDialog(const PreviewTexts& texts, QWidget* owner);

  QLabel* Counts;
  QLabel* Where;
  QPlainTextEdit* Operations;
  QLabel* Left;
  QPushButton* BtRun;
  QPushButton* BtCancel;
};

}  // namespace zelmor
