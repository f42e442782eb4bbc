#include "ui/PreviewDialog.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "model/WindowTexts.h"
#include "ui/FilesPanel.h"
#include "ui/RunReport.h"
#include "ui/WindowFont.h"

namespace zelmor {

namespace {

QString ToQt(const char* s) { return QString::fromUtf8(s); }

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
  Files = new FilesPanel(texts.files, this);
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
  layout->addWidget(heading(kPreviewLeftHeading));
  layout->addWidget(Left);
  layout->addWidget(heading(kPreviewFilesHeading));
  layout->addWidget(Files, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(BtRun);
  buttons->addWidget(BtCancel);
  layout->addLayout(buttons);
  // Room for about twenty rows of the list, within the screen.
  ResizeForRows(this, Files);
  // The size the user gave it before.
  if (texts.size.width > 0 && texts.size.height > 0) resize(texts.size.width, texts.size.height);
  BtRun->setFocus();
}

}  // namespace zelmor
