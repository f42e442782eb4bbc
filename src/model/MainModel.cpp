#include "model/MainModel.h"

#include <chrono>
#include <utility>

#include "engine/journal/CutRuns.h"
#include "engine/journal/Journal.h"
#include "engine/journal/RunJournals.h"
#include "engine/journal/UndoJournal.h"
#include "engine/platform/FileLock.h"
#include "model/WindowTexts.h"
#include "settings/FormValues.h"
#include "settings/FolderListCommands.h"
#include "settings/SettingsFile.h"
#include "settings/UserFolders.h"

namespace zelmor {

ReportTexts ReportTextsFor(const RunEnd& end) {
  return ReportTexts{ReportSummary(end),      ReportCounts(end),     ReportLeft(end),
                     ReportFailures(end),     ReportFellBack(end),   ReportUnreadable(end),
                     ReportNotCompared(end), end.journalPath,
                     std::make_shared<FileList>(end.outcome.files, end.settings, FileListTense::Done)};
}

ShortReportTexts ShortReportTextsFor(const RunEnd& end, double seconds) {
  return ShortReportTexts{ShortReportLine(end, seconds), end.journalPath,
                          std::make_shared<FileList>(end.outcome.files, end.settings, FileListTense::Done)};
}

PreviewTexts PreviewTextsFor(const RunEnd& planned, const std::vector<fs::PlannedStep>& steps) {
  return PreviewTexts{PreviewCounts(planned), PreviewWhere(planned, steps), ReportLeft(planned),
                      std::make_shared<FileList>(planned.outcome.files, planned.settings, FileListTense::Planned)};
}

PrepareResult StartCommand(SearchControl& control, const FormValues& values, fs::FileSystem* fs, RunView* view) {
  // Read only, through the const interface.
  const FormFields fields(const_cast<FormValues&>(values));
  return control.StartCommand(fields, fs, view);
}

MainModel::MainModel(MainView& view, fs::FileSystem* fs, const std::string& settingsFolder)
    : view_(view), fs_(fs != nullptr ? *fs : nativeFs_) {
  control_ = std::make_unique<SearchControl>(fs_, settings_, runState_, *this, handOff_);
  // The worker's hand-offs are carried out from the window's event loop.
  handOff_.SetNotifier([this] { view_.Post([this] { handOff_.ServePending(); }); });
  settingsPath_ = SettingsFilePath(settingsFolder.empty() ? StartDir() : settingsFolder);
  control_->SetJournals(JournalsFor(settingsPath_));
  // What a first start shows, then what the file holds.
  FormValues values;
  LoadSettings(settingsPath_, settings_, values);
  serialWhenRead_ = NumberFromText(values.nextSerial);
  view_.ShowValues(values);
  view_.ShowEnabling(EnablingFor(values.extract, values.serialNames));
}

MainModel::~MainModel() {
  // The worker ends before the views and the plan it uses go.
  control_->StopSearch();
}

void MainModel::CheckMarksChanged() {
  const FormValues values = view_.Values();
  view_.ShowEnabling(EnablingFor(values.extract, values.serialNames));
}

void MainModel::Start() {
  // A run still walking is ended first: its completion (the next serial) reaches the
  // controls before they are read.
  control_->StopSearch();
  const FormValues values = view_.Values();
  if (values.confirmFirst) {
    PlanFirst(values);
    return;
  }
  StartRun(values, nullptr);
}

void MainModel::StartRun(const FormValues& values, RunView* view) {
  PrepareResult result = StartCommand(*control_, values, nullptr, view);
  if (result == PrepareResult::JournalUnavailable) {
    // Nothing was changed: the user decides whether a run that cannot be undone goes on.
    const Question question{"NoJournal", NoJournalTitle(),
                            NoJournalQuestion(control_->Journals().folder, control_->JournalError()),
                            kNoJournalRunButton, kNoJournalCancelButton, true, true};
    if (!view_.Ask(question)) return;
    const RunJournals journals = control_->Journals();
    RunJournals once = journals;
    once.mayRunWithoutJournal = true;
    control_->SetJournals(once);
    result = StartCommand(*control_, values, nullptr, view);
    control_->SetJournals(journals);
  }
  if (result != PrepareResult::Ready) SayRefusal(result, values);
}

void MainModel::SayRefusal(PrepareResult result, const FormValues& values) {
  view_.Tell(Notice{Notice::Kind::Warning, {}, RefusalTitle(), RefusalText(result, RunTextsOf(values)), {}});
}

void MainModel::PlanFirst(const FormValues& values) {
  asked_ = std::make_unique<FormValues>(values);
  plan_ = std::make_unique<fs::PlanFileSystem>();
  askedView_ = std::make_unique<FixedListRunView>(*this, asked_->folders, [this](const RunEnd& planned) {
    // The end arrives inside the worker's completion; the preview waits until that is over.
    view_.Post([this, planned] { ShowPreview(planned); });
  });
  const PrepareResult result = StartCommand(*control_, *asked_, plan_.get(), askedView_.get());
  if (result != PrepareResult::Ready) SayRefusal(result, *asked_);
}

void MainModel::ShowPreview(const RunEnd& planned) {
  // A plan stopped with 中断 shows nothing, and nothing is run.
  if (closing_ || planned.stopped || plan_ == nullptr) return;
  PreviewTexts preview = PreviewTextsFor(planned, plan_->Steps());
  preview.size = WindowSize{settings_.PlanWidth, settings_.PlanHeight};
  if (!view_.ShowPreview(preview)) return;
  // Exactly the run shown: the same values and the same folders, now on the disk; the
  // files it takes are the files shown.
  control_->StopSearch();
  control_->ExpectFiles(planned.outcome.taken);
  askedView_ = std::make_unique<FixedListRunView>(*this, asked_->folders);
  StartRun(*asked_, askedView_.get());
}

void MainModel::RunEnded(const RunEnd& end) {
  // A run that ends because the window closes has nobody to tell; closing saves.
  if (closing_) {
    serialToStore_ = end.journalPath;
    return;
  }
  // The next serial is stored at once: a crash or a logout before the window closes must
  // not make the next run's names collide with this one's.
  SaveSerialOf(end.journalPath);
  // Every run ends with a word: the whole report when something went wrong or nothing
  // was taken, one line otherwise. Files of other kinds that stay in the sources, as a
  // camera's films beside its photos, are counted in that line.
  if (end.NeedsReport()) {
    ReportTexts report = ReportTextsFor(end);
    report.size = WindowSize{settings_.ReportWidth, settings_.ReportHeight};
    view_.ShowReport(report);
  } else {
    ShortReportTexts report = ShortReportTextsFor(end, SecondsNow() - runStart_);
    report.size = WindowSize{settings_.ReportWidth, settings_.ReportHeight};
    view_.ShowShortReport(report);
  }
}

void MainModel::ShowProgress() {
  runStart_ = SecondsNow();
  estimate_.Start(runStart_);
  // The settings were just taken from the window for this run.
  copying_ = settings_.ExtMode == 1 || settings_.ExtMode == 2;
  view_.ShowProgress();
}

double MainModel::SecondsNow() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

ProgressShown MainModel::ProgressNow() { return ProgressAt(SecondsNow()); }

ProgressShown MainModel::ProgressAt(double now) {
  const ProgressCounts counts = ProgressCounts::Of(control_->Progress());
  const std::optional<double> left = estimate_.Update(now, counts.Done(copying_), counts.Whole(copying_));
  return ProgressTextsFor(counts, copying_, estimate_.Elapsed(now), left);
}

void MainModel::AddFolder() {
  FormValues values = view_.Values();
  FormFields fields(values);
  const std::string chosen = view_.PickFolder(kAddFolderPickerTitle, AddPickerStart(fields, view_.SelectedFolder()));
  if (chosen.empty()) return;
  const std::size_t before = values.folders.size();
  zelmor::AddFolder(fields, chosen);
  if (values.folders.size() != before) view_.ShowFolders(values.folders, view_.SelectedFolder());
}

void MainModel::RemoveFolder() {
  std::vector<FolderEntry> folders = view_.Values().folders;
  if (RemoveFolderEntry(folders, view_.SelectedFolder())) view_.ShowFolders(folders, -1);
}

void MainModel::MoveFolder(int step) {
  std::vector<FolderEntry> folders = view_.Values().folders;
  const int to = MoveFolderEntry(folders, view_.SelectedFolder(), step);
  if (to >= 0) view_.ShowFolders(folders, to);
}

void MainModel::PickDestination() {
  const std::string chosen = view_.PickFolder(kDestinationPickerTitle, PickerStart(view_.Values().destination));
  if (!chosen.empty()) view_.ShowDestination(chosen);
}

void MainModel::DropOnFolderList(const std::vector<std::string>& paths) {
  FormValues values = view_.Values();
  FormFields fields(values);
  const std::size_t before = values.folders.size();
  AddDroppedFolders(fields, paths);
  if (values.folders.size() != before) view_.ShowFolders(values.folders, view_.SelectedFolder());
}

void MainModel::DropOnDestination(const std::vector<std::string>& paths) {
  const std::string destination = DestinationFromDrop(paths);
  if (!destination.empty()) view_.ShowDestination(destination);
}

void MainModel::UndoLast() {
  if (control_->Walking()) {
    view_.Tell(Notice{Notice::Kind::Information, {}, UndoTitle(), NoUndoDuringARunText(), {}});
    return;
  }
  const std::string journal = NewestUndoableJournal(control_->Journals());
  if (journal.empty()) {
    view_.Tell(Notice{Notice::Kind::Information, {}, UndoTitle(), NothingToUndoText(), {}});
    return;
  }
  UndoWithQuestion(journal);
}

bool MainModel::UndoWithQuestion(const std::string& journal) {
  JournalContents contents;
  ReadJournalIndex(journal, contents);
  if (!view_.Ask(Question{{}, UndoTitle(), UndoQuestion(contents.head.started), {}, {}, false, false})) return false;
  return UndoAndSay(journal);
}

bool MainModel::UndoAndSay(const std::string& journal) {
  const UndoRunResult result = UndoRun(journal, fs_, true);
  const bool clean = result.outcome.left.empty() && result.markError == 0 && result.start == UndoRunResult::Start::Done;
  view_.Tell(Notice{clean ? Notice::Kind::Information : Notice::Kind::Warning, "UndoResult", UndoTitle(),
                    UndoResultText(result), result.outcome.left.empty() ? std::string() : UndoLeftText(result)});
  if (result.start != UndoRunResult::Start::Done) return false;
  // A report still open of that run no longer says it ended as it did.
  view_.ShowReportUndone(journal, UndoneReportText(result));
  return true;
}

std::int32_t MainModel::StoredSerial() { return NumberFromText(view_.Values().nextSerial); }

bool MainModel::StoreSerialAfter(const CutRun& run, bool) {
  view_.SetInitialValue(std::to_string(SerialAfterCutRun(run, StoredSerial())));
  return SaveSettingsOrSay();
}

CutRunChoice MainModel::Decide(const CutRun& run) {
  const bool undo = view_.Ask(Question{"CutRun", CutRunTitle(), CutRunText(run), kCutRunUndoButton, kCutRunKeepButton, true, true});
  return undo ? CutRunChoice::Undo : CutRunChoice::Keep;
}

void MainModel::Kept(const CutRun& run, int error) {
  if (error != 0) view_.Tell(Notice{Notice::Kind::Warning, {}, CutRunTitle(), CutRunKeptText(run, error), {}});
}

void MainModel::SaveSerialOf(const std::string& journal) {
  // Another window or run may have stored its serial since this window read the file: what
  // is stored is read again and the settings saved under the file's lock, and this run's
  // serials go on after that one's; with no run of this window's, its serial is taken as
  // it is stored, unless the user changed it here.
  platform::FileLock lock;
  (void)lock.Take(settingsPath_);
  Settings stored;
  FormFields fields;
  JournalContents run;
  if (LoadSettings(settingsPath_, stored, fields)) {
    const std::int32_t now = NumberFromText(fields.Text(EditField::NextSerial));
    const std::int32_t shown = NumberFromText(view_.Values().nextSerial);
    std::int32_t next = shown;
    if (!journal.empty() && ReadJournalIndex(journal, run)) {
      next = SerialAfterOthers(now, serialWhenRead_, run.head.settings.nInit, shown);
    } else if (journal.empty() && shown == serialWhenRead_) {
      next = now;
    }
    if (next != shown) view_.SetInitialValue(std::to_string(next));
  }
  // Until the mark, the next start takes the serial for one that may not have been stored.
  if (SaveSettingsOrSay() && !journal.empty()) MarkSerialStored(journal);
}

void MainModel::NoticeCutRuns() { LookAfterRunsAtStart(settingsPath_, control_->Journals(), fs_, *this); }

void MainModel::KeepSize(ListWindow window, WindowSize size) {
  if (size.width <= 0 || size.height <= 0) return;
  (window == ListWindow::Plan ? settings_.PlanWidth : settings_.ReportWidth) = size.width;
  (window == ListWindow::Plan ? settings_.PlanHeight : settings_.ReportHeight) = size.height;
}

bool MainModel::SaveSettingsOrSay() {
  const FormValues values = view_.Values();
  std::string keptAs;
  const int err = SaveSettings(settingsPath_, settings_, values, &keptAs);
  if (err == 0) serialWhenRead_ = NumberFromText(values.nextSerial);
  if (!keptAs.empty()) {
    view_.Tell(Notice{Notice::Kind::Information, {}, SettingsKeptTitle(), SettingsKeptText(settingsPath_, keptAs), {}});
  }
  if (err == 0) return true;
  view_.Tell(Notice{Notice::Kind::Warning, {}, SettingsNotSavedTitle(),
                    SettingsNotSavedText(settingsPath_, err, values.nextSerial), {}});
  return false;
}

void MainModel::Close() {
  // The run stops after the file in hand, its completion (the next serial) is applied
  // while waiting, and only then are the settings saved.
  closing_ = true;
  control_->StopSearch();
  SaveSerialOf(std::exchange(serialToStore_, std::string()));
}

}  // namespace zelmor
