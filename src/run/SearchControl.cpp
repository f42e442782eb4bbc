#include "run/SearchControl.h"

#include "settings/SettingsExchange.h"

namespace zelmor {

SearchControl::SearchControl(fs::FileSystem& fs, Settings& settings, RunParameters& params,
                             std::atomic<std::int32_t>& runState, RunView& view, HandOff& handOff)
    : fs_(fs), settings_(settings), params_(params), runState_(runState), view_(view), handOff_(handOff) {}

SearchControl::~SearchControl() { StopSearch(); }

PrepareResult SearchControl::StartCommand(const WindowFields& fields) {
  if (Walking()) StopSearch();
  WindowToSettings(fields, settings_);
  const PrepareResult result = PrepareRun(settings_, RunTextsFromFields(fields), params_, fs_);
  if (result == PrepareResult::Ready) StartSearch();
  return result;
}

void SearchControl::StartSearch() {
  view_.ShowProgress();
  view_.DisableStart();
  if (worker_ != nullptr) StopSearch();
  progress_.taken.store(0);
  worker_ = std::make_unique<FSearch>(fs_, settings_, params_, runState_, view_, handOff_, progress_);
}

void SearchControl::StopSearch() {
  runState_.store(-1);
  if (worker_ == nullptr) return;
  handOff_.ServeUntil([this] { return worker_->Ended(); });
  ReleaseWorker();
}

void SearchControl::WaitForRun() {
  if (worker_ == nullptr) return;
  handOff_.ServeUntil([this] { return worker_->Ended(); });
}

void SearchControl::ReleaseWorker() {
  worker_->Join();
  lastOutcome_ = worker_->Outcome();
  worker_.reset();
}

}  // namespace zelmor
