#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/PrepareRun.h"
#include "engine/RunOutcome.h"
#include "engine/Settings.h"
#include "engine/fs/FileSystem.h"
#include "run/HandOff.h"
#include "run/RunEnd.h"
#include "run/RunSession.h"
#include "run/RunView.h"
#include "settings/WindowFields.h"

namespace zelmor {

// Starts, stops and awaits runs on the window thread, for the window and the command line
// alike. Each run is a RunSession, kept after its end until the next start or StopSearch
// (SearchThread).
class SearchControl {
 public:
  // `settings`: the record the fields are taken into at each start. `runState`: the stop
  // flag, 1 while a run may go on, -1 once a stop is requested.
  SearchControl(fs::FileSystem& fs, Settings& settings, std::atomic<std::int32_t>& runState, RunView& view,
                HandOff& handOff);
  ~SearchControl();

  // The start command: a run still walking is stopped and awaited first, so that the
  // fields are read after its end (the next serial among them); then the fields are taken
  // into the settings and the run is prepared. Ready: the new run has started. Through
  // `fs` instead of the control's own file system when given (journals are kept only on
  // the control's own), and shown through `view` instead of the control's own when given;
  // either must outlive the run.
  PrepareResult StartCommand(const WindowFields& fields, fs::FileSystem* fs = nullptr, RunView* view = nullptr);
  // Asks the run in progress, or the one about to start, to stop after the file in hand.
  void RequestStop() { runState_.store(-1); }
  bool StopRequested() const { return runState_.load() < 0; }
  // Requests a stop and waits for the worker, carrying out its hand-offs meanwhile.
  // On return, the worker's completion has been applied and the run released.
  void StopSearch();
  // Waits, carrying out hand-offs, until the current run has ended on its own.
  void WaitForRun();

  bool Walking() const { return run_ != nullptr && !run_->Ended(); }

  // Every real run from now on keeps its journal among `journals` (none when their folder
  // is empty).
  void SetJournals(const RunJournals& journals) { journals_ = journals; }
  const RunJournals& Journals() const { return journals_; }
  // Why the journal of a start refused as JournalUnavailable could not be made.
  int JournalError() const { return journalError_; }
  // The journal of the current or last run (empty when none is kept).
  const std::string& JournalPath() const { return journalPath_; }
  // The last run that ended and was released.
  const RunEnd& LastRun() const { return lastRun_; }
  RunProgress& Progress() { return progress_; }
  // The next run takes `files` files, as a plan of it has just shown: they are not
  // counted again while it goes.
  void ExpectFiles(std::uint64_t files) { expectedFiles_ = files; }
  // Whether runs count the files they will take while they go (on unless turned off:
  // a runner that shows no progress has no use for the count).
  void SetCountAlongside(bool count) { countAlongside_ = count; }
  // Whether runs keep a row for every file they come to, for the lists that show them
  // (on unless turned off: a runner that prints no list keeps memory flat in walk order).
  void SetListFiles(bool list) { listFiles_ = list; }

 private:
  // Shows the progress window, disables the start button, ends the previous run and
  // starts `run`.
  void StartSearch(std::unique_ptr<RunSession> run, RunView& view);
  void ReleaseRun();

  fs::FileSystem& fs_;
  Settings& settings_;
  std::atomic<std::int32_t>& runState_;
  RunView& view_;
  HandOff& handOff_;
  RunProgress progress_;
  std::optional<std::uint64_t> expectedFiles_;
  bool countAlongside_ = true;
  bool listFiles_ = true;
  RunEnd lastRun_;
  std::unique_ptr<RunSession> run_;  // SearchThread
  RunJournals journals_;
  int journalError_ = 0;
  std::string journalPath_;
};

}  // namespace zelmor
