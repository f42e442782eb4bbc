#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "engine/RunOutcome.h"
#include "engine/RunParameters.h"
#include "engine/Settings.h"
#include "engine/fs/FileSystem.h"
#include "run/HandOff.h"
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
  FSearch(fs::FileSystem& fs, const Settings& settings, RunParameters& params,
          std::atomic<std::int32_t>& runState, RunView& view, HandOff& handOff,
          RunProgress& progress);
  ~FSearch();
  FSearch(const FSearch&) = delete;
  FSearch& operator=(const FSearch&) = delete;

  bool Ended() const { return ended_.load(std::memory_order_acquire); }
  void Join();
  // What the run did; read it only once Ended() holds.
  const RunOutcome& Outcome() const { return outcome_; }

 private:
  void Execute();

  fs::FileSystem& fs_;
  const Settings& settings_;
  RunParameters& params_;
  std::atomic<std::int32_t>& runState_;
  RunView& view_;
  HandOff& handOff_;
  RunProgress& progress_;
  RunOutcome outcome_;
  std::atomic<bool> ended_{false};
  std::thread thread_;
};

}  // namespace zelmor
