#pragma once

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

#include "model/MainModel.h"
#include "ui/FilesPanel.h"

namespace zelmor {

// 抽出結果: what a run did: the counts, why files were left with the bounds that left
// them, the files judged by their file times instead of a capture date, every failure,
// and every file in a list: where it went, or why it stayed (with its twin in the
// destination). Not modal; every text can be selected and copied.
class RunReport : public QWidget {
  Q_OBJECT

 public:
  RunReport(const ReportTexts& texts, QWidget* owner);
  // The short report of a run that needs no more than a word: its one line and the two
  // buttons; the other parts are null.
  RunReport(const ShortReportTexts& texts, QWidget* owner);

  // The journal of the run shown; empty when none was kept.
  // (The window says its size as it closes: Closing.)
  const std::string& Journal() const { return journal_; }

  QLabel* Summary = nullptr;
  QLabel* Counts = nullptr;
  QLabel* Left = nullptr;
  QPlainTextEdit* Failures = nullptr;
  QPlainTextEdit* FellBack = nullptr;
  QPlainTextEdit* Unreadable = nullptr;
  QPlainTextEdit* NotCompared = nullptr;   // the files that could not be read to compare, with the reasons
  FilesPanel* Files = nullptr;             // every file, with its twin where the destination held one
  // 元に戻す: undoes this run through its journal; disabled when no journal was kept and
  // once the run has been undone.
  QPushButton* BtUndo = nullptr;
  QPushButton* BtClose = nullptr;

 signals:
  // The window closes at this size.
  void Closing(QSize size);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  // The size the user gave the window before, when there is one.
  void OpenAt(const WindowSize& size);
  // The window itself and its two buttons, as both forms have them.
  void MakeWindow(const char* name);
  std::string journal_;
};

// A label whose text wraps and can be selected and copied, and a bold section heading,
// as the report and the preview show them.
QLabel* SelectableLabel(QWidget* parent, const char* name, const QString& text);
QLabel* SelectableLabel(QWidget* parent, const char* name, const std::string& text);
QLabel* HeadingLabel(QWidget* parent, const QString& text);

}  // namespace zelmor
