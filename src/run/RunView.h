#pragma once

#include <string>

#include "run/RunEnd.h"

namespace zelmor {

// What a run needs of the windows. The worker reaches the first group only through the
// hand-off; the window thread calls the second group itself when a run starts.
class RunView {
 public:
  virtual ~RunView() = default;

  // Worker side, each carried out on the window thread.
  virtual int FolderCount() const = 0;
  virtual bool FolderChecked(int index) const = 0;
  virtual std::string FolderText(int index) const = 0;
  virtual void SetStatusText(const std::string& text) = 0;
  virtual void SetFolderText(const std::string& text) = 0;
  virtual void SetInitialValue(const std::string& text) = 0;
  virtual void EnableStart() = 0;
  virtual void HideProgress() = 0;
  // Last of the completion: what the run did, for a report.
  virtual void RunEnded(const RunEnd& end) = 0;

  // Window side, when a run starts: place and show the progress window, disable the
  // start button.
  virtual void ShowProgress() = 0;
  virtual void DisableStart() = 0;
};

}  // namespace zelmor
