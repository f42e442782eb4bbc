#pragma once

#include <QLabel>
#include <QPushButton>
#include <QWidget>

namespace zelmor {

// The progress window: which listed folder a run walks, the folder it entered last, and
// the stop button.
class TForm2 : public QWidget {
  Q_OBJECT

 public:
  explicit TForm2(QWidget* owner = nullptr);

  void SetStatusText(const QString& text);
  void SetFolderText(const QString& text);
  // Places the window 100 pixels right of and below `origin` and brings it to the front.
  void PlaceAndShow(const QPoint& origin);

  QLabel* Label6;
  QLabel* Label7;
  QPushButton* Bt0;

 signals:
  // 中断: the run control that owns the run is asked to stop it.
  void stopRequested();

 protected:
  // The window has no close button of its own: it lives as long as the program and is
  // hidden by the end of each run.
  void closeEvent(QCloseEvent* event) override;

 private slots:
  void Bt0Click();
};

}  // namespace zelmor
