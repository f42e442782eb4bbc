#pragma once

// How a window uses it: every text the windows show beyond their controls' captions comes
// from here, whole and in UTF-8: the window puts it into its box or label as it is. The
// model (MainModel.h) hands most of them over already made; the titles and headings are
// here for the window's own boxes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/PrepareRun.h"
#include "engine/fs/PlanFileSystem.h"
#include "engine/journal/CutRuns.h"
#include "engine/journal/UndoJournal.h"
#include "run/RunEnd.h"
#include "settings/WindowFields.h"

namespace zelmor {

// "1,234": counts are easier to read with their thousands marked.
std::string Thousands(std::uint64_t n);
// A journal's start time (UTC, as written) in the user's local time, "2026/12/17 11:00:00";
// a time that cannot be read is given as written.
std::string LocalTime(const std::string& started);

// A refused start: which field holds what cannot be used.
std::string RefusalTitle();
std::string RefusalText(PrepareResult result, const RunTexts& texts);

// A start whose journal cannot be made: why, and whether to run all the same, without one
// (the run then cannot be undone).
std::string NoJournalTitle();
std::string NoJournalQuestion(const std::string& folder, int error);
inline constexpr const char* kNoJournalRunButton = "記録なしで抽出";
inline constexpr const char* kNoJournalCancelButton = "中止";

// The options panel's lists: the caption beside each and its entries, in entry order.
std::string ChoiceCaption(Choice choice);
std::vector<std::string> ChoiceEntryTexts(Choice choice);
// The order of serials, the folders by date and the companions, as 抽出の確認 and 抽出結果
// name them, one line each; only what differs from the walk's order, numbered folders and
// files taken one by one, else empty.
std::string OrderAndLayoutText(const Settings& settings);
// The options panel's switch that keeps a photo's RAW, sidecars and sound memo with it.
const char* KeepCompanionsCaption();
const char* KeepCompanionsTip();

// The folder pickers of 追加 (a source folder) and of 参照 (the destination).
inline constexpr const char* kAddFolderPickerTitle = "抽出対象フォルダの設定";
inline constexpr const char* kDestinationPickerTitle = "抽出先フォルダの設定";

// 抽出結果: what a run did, when it needs a word to the user.
inline constexpr const char* kReportTitle = "抽出結果";
inline constexpr const char* kReportCountsHeading = "件数";
inline constexpr const char* kReportLeftHeading = "残したファイル";
inline constexpr const char* kReportFellBackHeading = "撮影日時がなく作成日時と更新日時の早いほうで判断したファイル";
inline constexpr const char* kReportUnreadableHeading = "撮影日時を読み取れなかったファイル（作成日時と更新日時の早いほうで判断）";
inline constexpr const char* kReportNotComparedHeading = "抽出先と比べられなかったもの（読めなかったファイル、理由）";
inline constexpr const char* kReportFailuresHeading = "扱えなかったもの（パス、操作、理由）";
inline constexpr const char* kReportFilesHeading = "ファイルごとの結果（見出しで並べ替え）";
inline constexpr const char* kReportUndoButton = "元に戻す";
inline constexpr const char* kReportCloseButton = "閉じる";
std::string ReportSummary(const RunEnd& end);
std::string ReportCounts(const RunEnd& end);
// Why files were left, with the bounds that left them; "なし" when none was.
std::string ReportLeft(const RunEnd& end);
// What a failed operation tried, and why it failed, in the windows' words.
std::string FailedActionText(const std::string& action);
std::string FailureReasonText(int error);
// One line per failure: path, operation, reason, separated by tabs.
std::string ReportFailures(const RunEnd& end);
// One line per file judged by the earlier of its creation and modification time for want of a capture date.
std::string ReportFellBack(const RunEnd& end);
// One line per file whose metadata could not be read at all: its reading crashed or
// overran its time.
std::string ReportUnreadable(const RunEnd& end);
// One line per file that could not be read to compare a source with the destination:
// its path, then the reason, separated by a tab.
std::string ReportNotCompared(const RunEnd& end);

// 抽出の確認: what a planned run would do, before it is done.
inline constexpr const char* kPreviewTitle = "抽出の確認";
inline constexpr const char* kPreviewQuestion = "次のとおり抽出します。よろしければ「実行」を押してください。";
inline constexpr const char* kPreviewCountsHeading = "件数";
inline constexpr const char* kPreviewWhereHeading = "行き先";
inline constexpr const char* kPreviewFilesHeading = "ファイルごとの操作（見出しで並べ替え）";
inline constexpr const char* kPreviewLeftHeading = "残すファイル";
inline constexpr const char* kPreviewRunButton = "実行";
inline constexpr const char* kPreviewCancelButton = "キャンセル";
std::string PreviewCounts(const RunEnd& planned);
std::string PreviewWhere(const RunEnd& planned, const std::vector<fs::PlannedStep>& steps);

// Undo: the question before it, what it restored and what it left.
std::string UndoTitle();
std::string UndoQuestion(const std::string& started);
std::string UndoResultText(const UndoRunResult& result);
// Every entry the undo left, one per line: path, then why, separated by a tab.
std::string UndoLeftText(const UndoRunResult& result);
// What the report of a run says once the run is undone, in place of its summary.
std::string UndoneReportText(const UndoRunResult& result);
std::string NothingToUndoText();
std::string NoUndoDuringARunText();

// A run found cut short at the window's start, and the choice between undoing and keeping it.
std::string CutRunTitle();
std::string CutRunText(const CutRun& run);
inline constexpr const char* kCutRunUndoButton = "元に戻す";
inline constexpr const char* kCutRunKeepButton = "このままにする";
std::string CutRunKeptText(const CutRun& run, int markError);

// The settings file: it could not be saved (`nextSerial` as shown, which is then not
// stored), or it held text the system could not read and was kept as `keptAs`.
std::string SettingsNotSavedTitle();
std::string SettingsNotSavedText(const std::string& path, int error, const std::string& nextSerial);
std::string SettingsKeptTitle();
std::string SettingsKeptText(const std::string& path, const std::string& keptAs);

}  // namespace zelmor
