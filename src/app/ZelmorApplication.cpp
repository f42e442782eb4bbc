#include "app/ZelmorApplication.h"

#include <QMessageBox>

#include "ui/StandardTexts.h"

#include <exception>

namespace zelmor {

ZelmorApplication::ZelmorApplication(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(QStringLiteral("Zelmor"));
  InstallStandardTexts(*this);
}

bool ZelmorApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    ShowError(e.what());
  }
  return false;
}

void ShowError(const char* message) {
  QMessageBox::critical(nullptr, QStringLiteral("Zelmor"), QString::fromUtf8(message));
}

}  // namespace zelmor
