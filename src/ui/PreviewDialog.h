#pragma once

#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include <vector>

#include "engine/fs/PlanFileSystem.h"
#include "run/RunEnd.h"

namespace zelmor {

// 抽出の確認: what a planned run would do, before it is done: how many files it would move,
// copy or rename, into which folder and numbered sub-folders, its first and last
// operations, and how many files it would leave and why. 実行 accepts, キャンセル rejects.
class PreviewDialog : public QDialog {
  Q_OBJECT

 public:
  PreviewDialog(const RunEnd& planned, const std::vector<fs::PlannedStep>& steps, QWidget* owner);

  QLabel* Counts;
  QLabel* Where;
  QPlainTextEdit* Operations;
  QLabel* Left;
  QPushButton* BtRun;
  QPushButton* BtCancel;
};

// The texts of the dialog, each whole.
QString PreviewCounts(const RunEnd& planned);
QString PreviewWhere(const RunEnd& planned, const std::vector<fs::PlannedStep>& steps);
// The first and the last `each` operations, with how many lie between.
QString PreviewOperations(const std::vector<fs::PlannedStep>& steps, std::size_t each = 5);

}  // namespace zelmor
