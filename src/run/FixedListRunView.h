#pragma once

#include <functional>
#include <string>
#include <vector>

#include "run/RunView.h"
#include "settings/FormValues.h"

namespace zelmor {

// A run's view of the windows whose folder list was fixed when the run was asked for, so
// that a run that was shown beforehand walks exactly the folders shown. Everything else
// goes to the windows. A planned run leaves the initial value alone and hands its end to
// `planned` instead of the windows.
class FixedListRunView final : public RunView {
 public:
  FixedListRunView(RunView& windows, std::vector<FolderEntry> folders,
                   std::function<void(const RunEnd&)> planned = nullptr)
      : windows_(windows), folders_(std::move(folders)), planned_(std::move(planned)) {}

  int FolderCount() const override { return static_cast<int>(folders_.size()); }
  bool FolderChecked(int index) const override { return folders_.at(static_cast<std::size_t>(index)).checked; }
  std::string FolderText(int index) const override { return folders_.at(static_cast<std::size_t>(index)).text; }
  void SetStatusText(const std::string& text) override { windows_.SetStatusText(text); }
  void SetFolderText(const std::string& text) override { windows_.SetFolderText(text); }
  void SetInitialValue(const std::string& text) override {
    if (!planned_) windows_.SetInitialValue(text);
  }
  void EnableStart() override { windows_.EnableStart(); }
  void HideProgress() override { windows_.HideProgress(); }
  void RunEnded(const RunEnd& end) override {
    if (planned_) {
      planned_(end);
    } else {
      windows_.RunEnded(end);
    }
  }
  void ShowProgress() override { windows_.ShowProgress(); }
  void DisableStart() override { windows_.DisableStart(); }

 private:
  RunView& windows_;
  std::vector<FolderEntry> folders_;
  std::function<void(const RunEnd&)> planned_;
};

}  // namespace zelmor
