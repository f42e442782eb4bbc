#include "run/RunSession.h"

#include <cstdio>

#include "engine/journal/JournalRetention.h"
#include "engine/platform/Platform.h"

namespace zelmor {

std::unique_ptr<RunSession> RunSession::Prepare(fs::FileSystem& fs, const Settings& settings, const RunTexts& texts,
                                                const std::vector<std::pair<std::string, bool>>& folders,
                                                const RunJournals& journals, PrepareResult& result,
                                                int& journalError) {
  journalError = 0;
  // A refused start makes nothing, not even a journal.
  result = CheckRun(settings, texts);
  if (result != PrepareResult::Ready) return nullptr;
  std::unique_ptr<RunSession> run(new RunSession(fs, settings, texts));
  if (!journals.folder.empty()) {
    JournalHead head;
    head.settings = settings;
    head.prefix = texts.prefix;
    head.extList = texts.extList;
    head.destination = texts.destination;
    head.folders = folders;
    head.process = platform::ProcessId();
    head.settingsFile = journals.settingsFile;
    head.storesNextSerial = journals.storesNextSerial;
    run->journal_ = JournalWriter::Create(journals.folder, head, run->journalError_);
    // Nothing has been changed yet: a run that could not be undone starts only when the
    // user asked for it.
    if (run->journal_ == nullptr && !journals.mayRunWithoutJournal) {
      journalError = run->journalError_;
      result = PrepareResult::JournalUnavailable;
      return nullptr;
    }
    if (run->journal_ != nullptr) {
      run->journalPath_ = run->journal_->Path();
      run->journalingFs_ = std::make_unique<JournalingFileSystem>(fs, *run->journal_, &run->params_.SerialNo);
    }
  }
  result = PrepareRun(run->settings_, run->texts_, run->params_);
  if (result != PrepareResult::Ready) {
    // Refused after all (the destination went meanwhile): nothing was done, no journal stays.
    run->journalingFs_.reset();
    run->journal_.reset();
    if (!run->journalPath_.empty()) std::remove(run->journalPath_.c_str());
    return nullptr;
  }
  // What a count of the run's files looks at: the folders as they were asked for, with
  // the names the run takes.
  for (const auto& [folder, checked] : folders) {
    if (checked) run->countScope_.folders.push_back(folder);
  }
  run->countScope_.extList = run->params_.ExtList;
  if (settings.MoveFile != 0) run->countScope_.destination = run->params_.DestPath.substr(0, run->params_.DestTail);
  run->countScope_.dated = settings.swDate0 != 0 || settings.swDate1 != 0;
  run->countScope_.sizes = settings.ExtMode == 1 || settings.ExtMode == 2;
  run->countScope_.companions = settings.KeepCompanions != 0;
  // Room is made as the new journal is kept: the newest journals stay, the new one among
  // them. A removal that fails is tried again at the next run.
  if (run->journal_ != nullptr) PruneJournals(journals, kJournalsKept);
  return run;
}

RunSession::~RunSession() { Join(); }

void RunSession::Start(std::atomic<std::int32_t>& runState, RunView& view, HandOff& handOff, RunProgress& progress,
                       bool countAlongside, bool listFiles) {
  if (countAlongside) counting_ = std::make_unique<CountingWalk>(countScope_, runState, progress);
  fs::FileSystem& fs = journalingFs_ != nullptr ? static_cast<fs::FileSystem&>(*journalingFs_) : fs_;
  // A run whose journal cannot be written stops before its next change: an undo could
  // not put back what it did unrecorded.
  if (journalingFs_ != nullptr) {
    journalingFs_->OnJournalFailure([&runState](int) { runState.store(-1); });
  }
  worker_ = std::make_unique<FSearch>(fs, settings_, params_, runState, view, handOff, progress,
                                      [this](RunOutcome&& outcome, bool stopped) { return Finish(std::move(outcome), stopped); },
                                      listFiles);
}

void RunSession::Join() {
  if (worker_ != nullptr) worker_->Join();
  if (counting_ != nullptr) counting_->Join();
}

RunEnd RunSession::Finish(RunOutcome&& outcome, bool stopped) {
  // On the worker, once the walk is over. A count not yet whole is of no use now.
  if (counting_ != nullptr) counting_->Stop();
  if (journalingFs_ != nullptr && journalError_ == 0) journalError_ = journalingFs_->JournalFailure();
  journalingFs_.reset();
  if (journal_ != nullptr && journalError_ == 0) journalError_ = journal_->Error();
  journal_.reset();  // marks the journal complete
  RunEnd end;
  end.outcome = std::move(outcome);
  end.stopped = stopped;
  end.nextSerial = params_.SerialNo;
  end.settings = settings_;
  end.texts = texts_;
  end.journalPath = journalPath_;
  end.journalError = journalError_;
  return end;
}

std::string CompletionStatus(const RunEnd& end) {
  const std::size_t failed = end.outcome.failures.size();
  if (failed == 0) return end.stopped ? "抽出中断" : kStatusDone;
  return std::string(end.stopped ? "抽出中断" : "抽出終了") + "（失敗 " + std::to_string(failed) + "件）";
}

}  // namespace zelmor
