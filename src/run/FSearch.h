#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

#include "engine/RunOutcome.h"
#include "engine/RunParameters.h"
#include "engine/Settings.h"
#include "engine/fs/FileSystem.h"
#include "run/HandOff.h"
#include "run/RunEnd.h"
#include "run/RunView.h"

namespace zelmor {

// The status texts of the progress window.
inline constexpr const char* kStatusWalking = "抽出中 %s";
inline constexpr const char* kStatusDone = "抽出完了";

// The worker of one run: walks every checked folder of the list, in list order, then
// hands the completion to the window thread. Starts running when constructed; the object
// outlives its thread and is destroyed only after Join.
class FSearch {
 public:
  // Turns what the walk did into the run's end, on the worker, before the windows hear
  // of it: the owner of the run ends its journal there.
  using Finish = std::function<RunEnd(RunOutcome&& outcome, bool stopped)>;

  // `runState` holds 1 before the worker starts and is never set back by it: a stop
  // requested at any moment, even before the first folder, is seen by the walk.
  FSearch(fs::FileSystem& fs, const Settings& settings, RunParameters& params,
          std::atomic<std::int32_t>& runState, RunView& view, HandOff& handOff,
          RunProgress& progress, Finish finish, bool listFiles = true);
  ~FSearch();
  FSearch(const FSearch&) = delete;
  FSearch& operator=(const FSearch&) = delete;

  bool Ended() const { return ended_.load(std::memory_order_acquire); }
  void Join();
  // What the run did; read it only once Ended() holds.
  const RunEnd& End() const { return end_; }

 private:
  void Execute();

  fs::FileSystem& fs_;
  const Settings& settings_;
  RunParameters& params_;
  std::atomic<std::int32_t>& runState_;
  RunView& view_;
  HandOff& handOff_;
  RunProgress& progress_;
  Finish finish_;
  // Whether the outcome keeps a row for every file the walk comes to.
  bool listFiles_;
  RunEnd end_;
  std::atomic<bool> ended_{false};
  std::thread thread_;
};

}  // namespace zelmor
