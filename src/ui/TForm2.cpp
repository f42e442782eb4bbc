#include "ui/TForm2.h"

#include <QCloseEvent>
#include <QHideEvent>

#include <utility>

#include "ui/WindowFont.h"

namespace zelmor {

TForm2::TForm2(QWidget* owner)
    : QWidget(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      Label6(new QLabel(this)),
      Label7(new QLabel(this)),
      FilesText(new QLabel(this)),
      BytesText(new QLabel(this)),
      TimeText(new QLabel(this)),
      ProgressBar(new QProgressBar(this)),
      Bt0(new QPushButton(QString::fromUtf8(kProgressStopButton), this)),
      pollTimer(new QTimer(this)) {
  setObjectName(QStringLiteral("Form2"));
  setWindowTitle(QString::fromUtf8(kProgressTitle));
  setFont(WindowFont());
  setFixedSize(248, 156);

  Label6->setObjectName(QStringLiteral("Label6"));
  Label6->setGeometry(4, 16, 240, 16);
  Label6->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  Label6->setWordWrap(true);

  Label7->setObjectName(QStringLiteral("Label7"));
  Label7->setGeometry(4, 34, 240, 12);
  Label7->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);

  // How far the run is, below the folder texts; the stop button below all.
  int top = 52;
  for (auto [label, name] : {std::pair{FilesText, "FilesText"}, {BytesText, "BytesText"}, {TimeText, "TimeText"}}) {
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(4, top, 240, 14);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    label->setFocusPolicy(Qt::NoFocus);
    top += 16;
  }
  ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
  ProgressBar->setGeometry(12, 102, 224, 14);
  ProgressBar->setTextVisible(false);
  ProgressBar->setRange(0, 0);  // back and forth until the total is known
  ProgressBar->setFocusPolicy(Qt::NoFocus);

  Bt0->setObjectName(QStringLiteral("Bt0"));
  Bt0->setGeometry(84, 124, 75, 25);
  Bt0->setFocusPolicy(Qt::StrongFocus);
  Label6->setFocusPolicy(Qt::NoFocus);
  Label7->setFocusPolicy(Qt::NoFocus);
  connect(Bt0, &QPushButton::clicked, this, &TForm2::Bt0Click);
  pollTimer->setInterval(kPollInterval);
  connect(pollTimer, &QTimer::timeout, this, &TForm2::Poll);
}

void TForm2::ShowProgressTexts(const ProgressShown& shown) {
  FilesText->setText(QString::fromStdString(shown.files));
  BytesText->setText(QString::fromStdString(shown.bytes));
  TimeText->setText(QString::fromStdString(shown.time));
  if (shown.barKnown) {
    ProgressBar->setRange(0, 1000);
    ProgressBar->setValue(shown.permille);
  } else {
    ProgressBar->setRange(0, 0);
  }
}

void TForm2::Poll() {
  if (poll) ShowProgressTexts(poll());
}

void TForm2::hideEvent(QHideEvent* event) {
  pollTimer->stop();
  QWidget::hideEvent(event);
}

void TForm2::SetStatusText(const QString& text) {
  Label6->setText(text);
  repaint();
}

void TForm2::SetFolderText(const QString& text) {
  Label7->setText(text);
  repaint();
}

void TForm2::PlaceAndShow(const QPoint& origin) {
  move(origin.x() + 100, origin.y() + 100);
  // The texts of the run just begun, not those the last one ended with.
  Poll();
  pollTimer->start();
  show();
  raise();
  activateWindow();
}

void TForm2::closeEvent(QCloseEvent* event) { event->ignore(); }

void TForm2::Bt0Click() { emit stopRequested(); }

}  // namespace zelmor
