#include "run/SearchControl.h"

#include <utility>
#include <vector>

#include "settings/SettingsExchange.h"

namespace zelmor {

SearchControl::SearchControl(fs::FileSystem& fs, Settings& settings, std::atomic<std::int32_t>& runState,
                             RunView& view, HandOff& handOff)
    : fs_(fs), settings_(settings), runState_(runState), view_(view), handOff_(handOff) {}

SearchControl::~SearchControl() { StopSearch(); }

PrepareResult SearchControl::StartCommand(const WindowFields& fields, fs::FileSystem* fs, RunView* view) {
  // A previous run is ended (and a walking one stopped) before anything is read, so that
  // its completion reaches the fields first.
  if (run_ != nullptr) StopSearch();
  WindowToSettings(fields, settings_);
  std::vector<std::pair<std::string, bool>> folders;
  for (int i = 0; i < fields.FolderCount(); ++i) folders.emplace_back(fields.FolderText(i), fields.FolderChecked(i));
  PrepareResult result = PrepareResult::Ready;
  std::unique_ptr<RunSession> run =
      RunSession::Prepare(fs != nullptr ? *fs : fs_, settings_, RunTextsFromFields(fields), folders,
                          fs != nullptr ? RunJournals() : journals_, result, journalError_);
  if (run != nullptr) {
    StartSearch(std::move(run), view != nullptr ? *view : view_);
  } else {
    expectedFiles_.reset();  // the total of a run that did not start
  }
  return result;
}

void SearchControl::StartSearch(std::unique_ptr<RunSession> run, RunView& view) {
  view.ShowProgress();
  view.DisableStart();
  if (run_ != nullptr) StopSearch();
  progress_.Reset();
  // A total the plan gave holds for this run alone.
  const std::optional<std::uint64_t> expected = std::exchange(expectedFiles_, std::nullopt);
  if (expected) {
    progress_.total.store(*expected);
    progress_.totalKind.store(TotalKind::Exact);
  }
  journalPath_ = run->JournalPath();
  run_ = std::move(run);
  // Set here, before the worker exists, and never by the worker: a stop requested from
  // now on is never lost.
  runState_.store(1);
  run_->Start(runState_, view, handOff_, progress_, countAlongside_ && !expected, listFiles_);
}

void SearchControl::StopSearch() {
  runState_.store(-1);
  if (run_ == nullptr) return;
  handOff_.ServeUntil([this] { return run_->Ended(); });
  ReleaseRun();
}

void SearchControl::WaitForRun() {
  if (run_ == nullptr) return;
  handOff_.ServeUntil([this] { return run_->Ended(); });
}

void SearchControl::ReleaseRun() {
  run_->Join();
  lastRun_ = run_->End();
  run_.reset();
}

}  // namespace zelmor
