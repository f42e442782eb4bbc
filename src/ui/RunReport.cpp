/*
 * Builds the report window of a run in a full and a short form, and the label helpers that the
 * preview shares. Both constructors store the journal, let MakeWindow set the font and create the
 * buttons, then add the texts and the files panel. The size comes last: ResizeForRows gives a
 * default and OpenAt replaces it with a remembered size, if there is one. Closing the window first
 * emits its size and then destroys it.
 */
#include "ui/RunReport.h"

#include <QCloseEvent>
#include <QFile>
#include <algorithm>
#include <QTextOption>
#include <QTextDocument>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "model/ProgressTexts.h"
#include "model/WindowTexts.h"
#include "ui/WindowFont.h"

namespace zelmor {

namespace {

QString ToQt(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Lines whose fields are parted by tabs: each column starts at one place, clear of the
// widest field before it.
void LineUpColumns(QPlainTextEdit* list) {
  // The widths hold only for this font, so the list must already have its final one when this is
  // called.
  const QFontMetrics metrics(list->font());
  QList<int> widths;
  for (const QString& line : list->toPlainText().split(QLatin1Char('\n'))) {
    const QStringList fields = line.split(QLatin1Char('\t'));
    // The last field of a line is left out because no column starts after it. A line without a tab
    // therefore adds no width, and an empty text ends with no tab stops at all.
    for (qsizetype i = 0; i + 1 < fields.size(); ++i) {
      if (widths.size() <= i) widths.append(0);
      widths[i] = std::max(widths[i], metrics.horizontalAdvance(fields[i]));
    }
  }
  QList<QTextOption::Tab> tabs;
  qreal x = 0;
  for (const int width : widths) {
    // Tab stops count from the start of the line, so x accumulates. With widths 50 and 80 and an
    // average character of 7, the stops stand at 64 and 158.
    x += width + 2 * metrics.averageCharWidth();
    tabs.append(QTextOption::Tab(x, QTextOption::LeftTab));
  }
  // The document's option is copied, changed and set back, so its other settings, such as the
  // wrapping, are kept.
  QTextOption option = list->document()->defaultTextOption();
  option.setTabs(tabs);
  list->document()->setDefaultTextOption(option);
}

}  // namespace

QLabel* SelectableLabel(QWidget* parent, const char* name, const QString& text) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  return label;
}

QLabel* SelectableLabel(QWidget* parent, const char* name, const std::string& text) {
  return SelectableLabel(parent, name, ToQt(text));
}

QLabel* HeadingLabel(QWidget* parent, const QString& text) {
  auto* label = new QLabel(text, parent);
  // Starts from the parent's font, so the parent must have its own font set before a heading is
  // made; MakeWindow sees to that here.
  QFont bold = parent->font();
  bold.setBold(true);
  label->setFont(bold);
  return label;
}

void RunReport::closeEvent(QCloseEvent* event) {
  // The size is sent while the window still exists; once the close is accepted, WA_DeleteOnClose
  // has it deleted.
  emit Closing(size());
  QWidget::closeEvent(event);
}

void RunReport::OpenAt(const WindowSize& size) {
  // A width or height of zero or less means that no size is remembered, and the size set before
  // stays.
  if (size.width > 0 && size.height > 0) resize(size.width, size.height);
}

void RunReport::MakeWindow(const char* name) {
  setObjectName(QString::fromLatin1(name));
  setWindowTitle(ToQt(kReportTitle));
  // Closing destroys the report, so a pointer to it must not be used after that.
  setAttribute(Qt::WA_DeleteOnClose);
  setFont(WindowFont());
  BtUndo = new QPushButton(ToQt(kReportUndoButton), this);
  BtUndo->setObjectName(QStringLiteral("BtUndo"));
  // Reads journal_, which both constructors set in their initializer lists, before this runs.
  BtUndo->setEnabled(!journal_.empty());
  BtClose = new QPushButton(ToQt(kReportCloseButton), this);
  BtClose->setObjectName(QStringLiteral("BtClose"));
  connect(BtClose, &QPushButton::clicked, this, &QWidget::close);
  // The window is no dialog: Enter presses the focused button as in a dialog, and 閉じる
  // is drawn as the default.
  BtUndo->setAutoDefault(true);
  BtClose->setAutoDefault(true);
  BtClose->setDefault(true);
}

RunReport::RunReport(const ShortReportTexts& texts, QWidget* owner) : QWidget(owner, Qt::Window), journal_(texts.journal) {
  MakeWindow(kShortReportName);
  Summary = SelectableLabel(this, "Summary", texts.line);
  Files = new FilesPanel(texts.files, this);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Summary);
  layout->addWidget(HeadingLabel(this, ToQt(kReportFilesHeading)));
  layout->addWidget(Files, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(BtUndo);
  buttons->addStretch(1);
  buttons->addWidget(BtClose);
  layout->addLayout(buttons);
  ResizeForRows(this, Files);
  OpenAt(texts.size);
  BtClose->setFocus();
}

RunReport::RunReport(const ReportTexts& texts, QWidget* owner) : QWidget(owner, Qt::Window), journal_(texts.journal) {
  MakeWindow("RunReport");

  auto selectable = [this](const char* name, const std::string& text) { return SelectableLabel(this, name, text); };
  auto heading = [this](const char* text) { return HeadingLabel(this, ToQt(text)); };

  Summary = selectable("Summary", texts.summary);
  Counts = selectable("Counts", texts.counts);
  Left = selectable("Left", texts.left);
  Failures = new QPlainTextEdit(ToQt(texts.failures), this);
  Failures->setObjectName(QStringLiteral("Failures"));
  Failures->setReadOnly(true);
  Failures->setLineWrapMode(QPlainTextEdit::NoWrap);
  Failures->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  FellBack = new QPlainTextEdit(ToQt(texts.fellBack), this);
  FellBack->setObjectName(QStringLiteral("FellBack"));
  FellBack->setReadOnly(true);
  FellBack->setLineWrapMode(QPlainTextEdit::NoWrap);
  Unreadable = new QPlainTextEdit(ToQt(texts.unreadable), this);
  Unreadable->setObjectName(QStringLiteral("Unreadable"));
  Unreadable->setReadOnly(true);
  Unreadable->setLineWrapMode(QPlainTextEdit::NoWrap);
  Files = new FilesPanel(texts.files, this);
  NotCompared = new QPlainTextEdit(ToQt(texts.notCompared), this);
  NotCompared->setObjectName(QStringLiteral("NotCompared"));
  NotCompared->setReadOnly(true);
  NotCompared->setLineWrapMode(QPlainTextEdit::NoWrap);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Summary);
  layout->addWidget(heading(kReportCountsHeading));
  layout->addWidget(Counts);
  layout->addWidget(heading(kReportLeftHeading));
  layout->addWidget(Left);
  // The headings of the four lists that may be empty are kept in variables so that they can be
  // hidden together with their lists.
  QLabel* fellBackHeading = heading(kReportFellBackHeading);
  layout->addWidget(fellBackHeading);
  layout->addWidget(FellBack, 1);
  QLabel* unreadableHeading = heading(kReportUnreadableHeading);
  layout->addWidget(unreadableHeading);
  layout->addWidget(Unreadable, 1);
  QLabel* notComparedHeading = heading(kReportNotComparedHeading);
  layout->addWidget(notComparedHeading);
  layout->addWidget(NotCompared, 1);
  QLabel* failuresHeading = heading(kReportFailuresHeading);
  layout->addWidget(failuresHeading);
  layout->addWidget(Failures, 1);
  layout->addWidget(heading(kReportFilesHeading));
  // Spare height is shared by stretch: the files panel gets three parts for each single part of a
  // visible list above it.
  layout->addWidget(Files, 3);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(BtUndo);
  buttons->addStretch(1);
  buttons->addWidget(BtClose);
  layout->addLayout(buttons);
  // Empty sections are hidden rather than left out, so their pointers stay valid in the full
  // report. It is done before ResizeForRows, since a hidden widget takes no room in the layout.
  if (texts.fellBack.empty()) {
    fellBackHeading->hide();
    FellBack->hide();
  }
  if (texts.unreadable.empty()) {
    unreadableHeading->hide();
    Unreadable->hide();
  }
  if (texts.notCompared.empty()) {
    notComparedHeading->hide();
    NotCompared->hide();
  }
  if (texts.failures.empty()) {
    // Nothing failed: the list would stand empty.
    failuresHeading->hide();
    Failures->hide();
  }
  // The lists of paths stay short beside the list of files.
  for (QPlainTextEdit* list : {Failures, FellBack, Unreadable, NotCompared}) {
    // Six lines and 12 pixels more: a line spacing of 16 gives a limit of 108 pixels. Longer lists
    // scroll.
    list->setMaximumHeight(list->fontMetrics().lineSpacing() * 6 + 12);
  }
  ResizeForRows(this, Files);
  OpenAt(texts.size);
  // The lists are read, not written: Tab goes on to the next control.
  for (QPlainTextEdit* list : {Failures, FellBack, Unreadable, NotCompared}) {
    list->setTabChangesFocus(true);
    LineUpColumns(list);
  }
  BtClose->setFocus();
}

}  // namespace zelmor
