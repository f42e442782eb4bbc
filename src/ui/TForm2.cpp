#include "ui/TForm2.h"

#include <QCloseEvent>

#include "ui/WindowFont.h"

namespace zelmor {

TForm2::TForm2(QWidget* owner)
    : QWidget(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      Label6(new QLabel(this)),
      Label7(new QLabel(this)),
      Bt0(new QPushButton(QStringLiteral("中断"), this)) {
  setObjectName(QStringLiteral("Form2"));
  setWindowTitle(QStringLiteral("抽出経過"));
  setFont(WindowFont());
  setFixedSize(248, 86);

  Label6->setObjectName(QStringLiteral("Label6"));
  Label6->setGeometry(4, 16, 240, 16);
  Label6->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  Label6->setWordWrap(true);

  Label7->setObjectName(QStringLiteral("Label7"));
  Label7->setGeometry(4, 34, 240, 12);
  Label7->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);

  Bt0->setObjectName(QStringLiteral("Bt0"));
  Bt0->setGeometry(84, 56, 75, 25);
  Bt0->setFocusPolicy(Qt::StrongFocus);
  Label6->setFocusPolicy(Qt::NoFocus);
  Label7->setFocusPolicy(Qt::NoFocus);
  connect(Bt0, &QPushButton::clicked, this, &TForm2::Bt0Click);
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
  show();
  raise();
  activateWindow();
}

void TForm2::closeEvent(QCloseEvent* event) { event->ignore(); }

void TForm2::Bt0Click() { emit stopRequested(); }

}  // namespace zelmor
