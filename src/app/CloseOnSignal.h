#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QWidget>

namespace zelmor {

// SIGTERM, SIGINT and SIGHUP (a logout, Ctrl-C in the terminal, a closed terminal) close
// the main window as its quit button does, so the settings are saved and a run ends
// after the file in progress, instead of the program dying with the changes unsaved.
// Install() catches the signals from the earliest moment; a signal that comes before the
// window exists closes it as soon as the event loop runs.
class CloseOnSignal : public QObject {
  Q_OBJECT

 public:
  // Catches the signals; call once, first thing in main.
  static void Install();
  // The window to close on a signal caught since Install().
  explicit CloseOnSignal(QWidget& window);

 private:
  void Close();

  QWidget& window_;
  QSocketNotifier* notifier_;
};

}  // namespace zelmor
