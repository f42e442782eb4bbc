#pragma once

#include <QApplication>

namespace zelmor {

// The application object; an error that escapes a window's event handler is shown in an
// error box and the event loop goes on.
class ZelmorApplication : public QApplication {
 public:
  ZelmorApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

// Shows an error box with the message of an error.
void ShowError(const char* message);

}  // namespace zelmor
