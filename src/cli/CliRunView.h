#pragma once

#include <mutex>
#include <string>

#include "run/RunView.h"
#include "settings/FormValues.h"

namespace zelmor {

// The run's view of the windows for the command line: the folder list and the next serial
// live in the run's values; the folder being walked is kept for the progress line.
class CliRunView final : public RunView {
 public:
  explicit CliRunView(FormValues& values) : values_(values) {}

  int FolderCount() const override { return static_cast<int>(values_.folders.size()); }
  bool FolderChecked(int index) const override { return values_.folders.at(static_cast<std::size_t>(index)).checked; }
  std::string FolderText(int index) const override { return values_.folders.at(static_cast<std::size_t>(index)).text; }
  void SetStatusText(const std::string& text) override { Store(status_, text); }
  void SetFolderText(const std::string& text) override { Store(folder_, text); }
  void SetInitialValue(const std::string& text) override { values_.nextSerial = text; }
  void EnableStart() override {}
  void HideProgress() override {}
  // The runner reads the end from its SearchControl once the run is released.
  void RunEnded(const RunEnd&) override {}
  void ShowProgress() override {}
  void DisableStart() override {}

  // Safe to call from any thread.
  std::string Status() const { return Load(status_); }
  std::string Folder() const { return Load(folder_); }

 private:
  void Store(std::string& slot, const std::string& text) {
    std::lock_guard lock(mutex_);
    slot = text;
  }
  std::string Load(const std::string& slot) const {
    std::lock_guard lock(mutex_);
    return slot;
  }

  FormValues& values_;
  mutable std::mutex mutex_;
  std::string status_;
  std::string folder_;
};

}  // namespace zelmor
