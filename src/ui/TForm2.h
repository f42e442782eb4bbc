#pragma once

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <functional>

#include "model/ProgressTexts.h"

namespace zelmor {

// The progress window: which listed folder a run walks, the folder it entered last, how
// far the run is (files, bytes copied, time, a bar), and the stop button.
class TForm2 : public QWidget {
  Q_OBJECT

 public:
  explicit TForm2(QWidget* owner = nullptr);

  void SetStatusText(const QString& text);
  void SetFolderText(const QString& text);
  // Places the window 100 pixels right of and below `origin` and brings it to the front.
  void PlaceAndShow(const QPoint& origin);
  // Shows how far the run is.
  void ShowProgressTexts(const ProgressShown& shown);

  // Asked a few times a second while the window is shown.
  std::function<ProgressShown()> poll;
  // How often, in milliseconds.
  static constexpr int kPollInterval = 250;

  QLabel* Label6;
  QLabel* Label7;
  QLabel* FilesText;
  QLabel* BytesText;
  QLabel* TimeText;
  QProgressBar* ProgressBar;
  QPushButton* Bt0;
  QTimer* pollTimer;

 signals:
  // 中断: the run control that owns the run is asked to stop it.
  void stopRequested();

 protected:
  // The window has no close button of its own: it lives as long as the program and is
  // hidden by the end of each run.
  void closeEvent(QCloseEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private slots:
  void Bt0Click();
  void Poll();
};

}  // namespace zelmor
