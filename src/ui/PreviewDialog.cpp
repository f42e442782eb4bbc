#include "ui/PreviewDialog.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "model/WindowTexts.h"
#include "ui/RunReport.h"
#include "ui/WindowFont.h"

namespace zelmor {

namespace {

QString ToQt(const char* s) { return QString::fromUtf8(s); }
QString ToQt(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

PreviewDialog::PreviewDialog(const PreviewTexts& texts, QWidget* owner)
    : QDialog(owner) {
  setObjectName(QStringLiteral("Preview"));
  setWindowTitle(ToQt(kPreviewTitle));
  setFont(WindowFont());

  auto selectable = [this](const char* name, const std::string& text) { return SelectableLabel(this, name, text); };
  auto heading = [this](const char* text) { return HeadingLabel(this, ToQt(text)); };

  Counts = selectable("Counts", texts.counts);
  Where = selectable("Where", texts.where);
  Operations = new QPlainTextEdit(ToQt(texts.operations), this);
  Operations->setObjectName(QStringLiteral("Operations"));
  Operations->setReadOnly(true);
  Operations->setLineWrapMode(QPlainTextEdit::NoWrap);
  Operations->setTabChangesFocus(true);
  // Room for every line it shows: the first and last five and the count between.
  Operations->setMinimumHeight(Operations->fontMetrics().lineSpacing() * 12 + 12);
  Left = selectable("Left", texts.left);
  BtRun = new QPushButton(ToQt(kPreviewRunButton), this);
  BtRun->setObjectName(QStringLiteral("BtRun"));
  BtCancel = new QPushButton(ToQt(kPreviewCancelButton), this);
  BtCancel->setObjectName(QStringLiteral("BtCancel"));
  // Enter presses the focused button; from the list, where nothing is pressed on purpose,
  // it cancels. The focus starts on 実行.
  BtCancel->setDefault(true);
  connect(BtRun, &QPushButton::clicked, this, &QDialog::accept);
  connect(BtCancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(selectable("Question", std::string(kPreviewQuestion)));
  layout->addWidget(heading(kPreviewCountsHeading));
  layout->addWidget(Counts);
  layout->addWidget(heading(kPreviewWhereHeading));
  layout->addWidget(Where);
  layout->addWidget(heading(kPreviewOperationsHeading));
  layout->addWidget(Operations, 1);
  layout->addWidget(heading(kPreviewLeftHeading));
  layout->addWidget(Left);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(BtRun);
  buttons->addWidget(BtCancel);
  layout->addLayout(buttons);
  resize(820, minimumSizeHint().height());
  BtRun->setFocus();
}

}  // namespace zelmor
