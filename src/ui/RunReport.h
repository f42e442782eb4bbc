#pragma once

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

#include "model/MainModel.h"

namespace zelmor {

// 抽出結果: what a run did when it needs a word to the user (a file failed, nothing was
// taken, it was stopped, or files had no capture date): the counts, why files were left
// with the bounds that left them, the files judged by their creation time instead of a
// capture date, and every failure. Not modal; every text can be selected and copied.
class RunReport : public QWidget {
  Q_OBJECT

 public:
  RunReport(const ReportTexts& texts, QWidget* owner);

  // The journal of the run shown; empty when none was kept.
  const std::string& Journal() const { return journal_; }

  QLabel* Summary;
  QLabel* Counts;
  QLabel* Left;
  QPlainTextEdit* Failures;
  QPlainTextEdit* FellBack;
  // 元に戻す: undoes this run through its journal; disabled when no journal was kept and
  // once the run has been undone.
  QPushButton* BtUndo;
  QPushButton* BtClose;

 private:
  std::string journal_;
};

// A label whose text wraps and can be selected and copied, and a bold section heading,
// as the report and the preview show them.
QLabel* SelectableLabel(QWidget* parent, const char* name, const QString& text);
QLabel* SelectableLabel(QWidget* parent, const char* name, const std::string& text);
QLabel* HeadingLabel(QWidget* parent, const QString& text);

}  // namespace zelmor
