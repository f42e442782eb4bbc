#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/PrepareRun.h"
#include "engine/RunOutcome.h"
#include "engine/RunParameters.h"
#include "engine/Settings.h"
#include "engine/fs/FileSystem.h"
#include "engine/journal/Journal.h"
#include "engine/journal/JournalingFileSystem.h"
#include "engine/journal/RunJournals.h"
#include "run/CountingWalk.h"
#include "run/FSearch.h"
#include "run/HandOff.h"
#include "run/RunEnd.h"
#include "run/RunView.h"

namespace zelmor {

// One run from its preparation to its end: its own settings and parameters, its journal
// and the worker that walks. The journal is ended by the worker as soon as the walk is
// over, before the windows hear of the end, so a finished run is never listed as cut
// short and nothing is written to its journal after the run.
class RunSession {
 public:
  // Prepares a run through `fs`, keeping a journal among `journals` unless their folder is
  // empty. A journal that cannot be made refuses the run (JournalUnavailable, the reason in
  // `journalError`) unless the journals say it may run without.
  // Returns null with the reason when the run may not start; nothing is then left behind.
  static std::unique_ptr<RunSession> Prepare(fs::FileSystem& fs, const Settings& settings, const RunTexts& texts,
                                             const std::vector<std::pair<std::string, bool>>& folders,
                                             const RunJournals& journals, PrepareResult& result,
                                             int& journalError);
  ~RunSession();
  RunSession(const RunSession&) = delete;
  RunSession& operator=(const RunSession&) = delete;

  // Starts the worker. `runState` must already hold 1; only a stop request changes it.
  // `countAlongside`: the files the run will take are counted meanwhile, on a thread of
  // their own, into `progress`. `listFiles`: the outcome keeps a row for every file the
  // walk comes to.
  void Start(std::atomic<std::int32_t>& runState, RunView& view, HandOff& handOff, RunProgress& progress,
             bool countAlongside, bool listFiles = true);
  bool Ended() const { return worker_ != nullptr && worker_->Ended(); }
  void Join();
  // What the run did; valid once Ended() holds.
  const RunEnd& End() const { return worker_->End(); }
  const std::string& JournalPath() const { return journalPath_; }

 private:
  RunSession(fs::FileSystem& fs, const Settings& settings, const RunTexts& texts)
      : fs_(fs), settings_(settings), texts_(texts) {}
  RunEnd Finish(RunOutcome&& outcome, bool stopped);

  fs::FileSystem& fs_;
  const Settings settings_;
  const RunTexts texts_;
  RunParameters params_;
  std::string journalPath_;
  int journalError_ = 0;
  std::unique_ptr<JournalWriter> journal_;
  std::unique_ptr<JournalingFileSystem> journalingFs_;
  CountScope countScope_;
  // Made before the worker and ended after it: the count may still be reading folders
  // when the walk is over.
  std::unique_ptr<CountingWalk> counting_;
  std::unique_ptr<FSearch> worker_;
};

}  // namespace zelmor
