#include "run/SearchControl.h"

#include <cstdio>

#include "settings/SettingsExchange.h"

namespace zelmor {

SearchControl::SearchControl(fs::FileSystem& fs, Settings& settings, RunParameters& params,
                             std::atomic<std::int32_t>& runState, RunView& view, HandOff& handOff)
    : fs_(fs), settings_(settings), params_(params), runState_(runState), view_(view), handOff_(handOff) {}

SearchControl::~SearchControl() { StopSearch(); }

PrepareResult SearchControl::StartCommand(const WindowFields& fields) {
  // A previous worker is ended (and a walking one stopped) before anything is prepared,
  // so that no walk ever sees the settings or its parameters change.
  if (worker_ != nullptr) StopSearch();
  WindowToSettings(fields, settings_);
  const RunTexts texts = RunTextsFromFields(fields);
  // A refused start makes nothing, not even a journal.
  if (const PrepareResult check = CheckRun(settings_, texts); check != PrepareResult::Ready) return check;

  journalPath_.clear();
  journalError_ = 0;
  if (!journalFolder_.empty()) {
    JournalHead head;
    head.settings = settings_;
    head.prefix = texts.prefix;
    head.extList = texts.extList;
    head.destination = texts.destination;
    for (int i = 0; i < fields.FolderCount(); ++i) head.folders.emplace_back(fields.FolderText(i), fields.FolderChecked(i));
    journal_ = JournalWriter::Create(journalFolder_, head, journalError_);
    // A journal that cannot be written does not stop the run.
    if (journal_ != nullptr) {
      journalPath_ = journal_->Path();
      journalingFs_ = std::make_unique<JournalingFileSystem>(fs_, *journal_);
    }
  }
  const PrepareResult result =
      PrepareRun(settings_, texts, params_, journalingFs_ != nullptr ? *journalingFs_ : fs_);
  if (result == PrepareResult::Ready) {
    StartSearch();
  } else if (journal_ != nullptr) {
    // Nothing was done: no journal is kept.
    journalingFs_.reset();
    journal_.reset();
    std::remove(journalPath_.c_str());
    journalPath_.clear();
  }
  return result;
}

void SearchControl::StartSearch() {
  view_.ShowProgress();
  view_.DisableStart();
  if (worker_ != nullptr) StopSearch();
  progress_.taken.store(0);
  fs::FileSystem& fs = journalingFs_ != nullptr ? static_cast<fs::FileSystem&>(*journalingFs_) : fs_;
  worker_ = std::make_unique<FSearch>(fs, settings_, params_, runState_, view_, handOff_, progress_);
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
  journalingFs_.reset();
  if (journal_ != nullptr && journalError_ == 0) journalError_ = journal_->Error();
  journal_.reset();  // marks the journal complete
}

}  // namespace zelmor
