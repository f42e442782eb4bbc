#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/PrepareRun.h"
#include "engine/RunOutcome.h"
#include "engine/RunParameters.h"
#include "engine/Settings.h"
#include "engine/fs/FileSystem.h"
#include "engine/journal/Journal.h"
#include "engine/journal/JournalingFileSystem.h"
#include "run/FSearch.h"
#include "run/HandOff.h"
#include "run/RunView.h"
#include "settings/WindowFields.h"

namespace zelmor {

// Starts, stops and awaits runs on the window thread; owns the current worker
// (SearchThread), which lives on after its run until the next start or StopSearch.
class SearchControl {
 public:
  SearchControl(fs::FileSystem& fs, Settings& settings, RunParameters& params,
                std::atomic<std::int32_t>& runState, RunView& view, HandOff& handOff);
  ~SearchControl();

  // The start command: a run still walking is stopped and awaited first, so that it never
  // sees the settings or its parameters change; then the fields are taken into the
  // settings and the run is prepared. Ready: the new run has started.
  PrepareResult StartCommand(const WindowFields& fields);
  // Shows the progress window, disables the start button, ends the previous worker and
  // starts a new one on the prepared parameters.
  void StartSearch();
  // Requests a stop and waits for the worker, carrying out its hand-offs meanwhile.
  // On return, the worker's completion has been applied and the worker freed.
  void StopSearch();
  // Waits, carrying out hand-offs, until the current run has ended on its own.
  void WaitForRun();

  bool Walking() const { return worker_ != nullptr && !worker_->Ended(); }

  // Every real run from now on keeps a journal in `folder` (none when empty).
  void SetJournalFolder(const std::string& folder) { journalFolder_ = folder; }
  // The journal of the current or last run, and why it could not be written (0: it was).
  const std::string& JournalPath() const { return journalPath_; }
  int JournalError() const { return journalError_; }
  // The outcome of the last run that ended.
  const RunOutcome& LastOutcome() const { return lastOutcome_; }
  RunProgress& Progress() { return progress_; }

 private:
  void ReleaseWorker();

  fs::FileSystem& fs_;
  Settings& settings_;
  RunParameters& params_;
  std::atomic<std::int32_t>& runState_;
  RunView& view_;
  HandOff& handOff_;
  RunProgress progress_;
  RunOutcome lastOutcome_;
  std::unique_ptr<FSearch> worker_;  // SearchThread
  // The journal of the run in progress, and the layer that writes it; both outlive the worker.
  std::string journalFolder_;
  std::string journalPath_;
  int journalError_ = 0;
  std::unique_ptr<JournalWriter> journal_;
  std::unique_ptr<JournalingFileSystem> journalingFs_;
};

}  // namespace zelmor
