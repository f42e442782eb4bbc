/*
 * Builds the Japanese texts that the windows show about runs: refusals, questions, reports,
 * previews, undo results and runs cut short. Most functions put counts, paths and times into a
 * pattern with Fill, and lists are gathered line by line and put together by Join. The operation
 * names and undo messages of the engine come in English and are matched by their exact wording in
 * Operation and Why, while error numbers become sentences in Reason. The functions keep no state
 * between calls and display nothing themselves, so they can be called in any order.
 */
#include "model/WindowTexts.h"

#include <cerrno>
#include <cstdio>
#include <initializer_list>
#include <utility>

#include "engine/DateFolders.h"
#include "engine/DestinationNames.h"
#include "engine/FileDate.h"
#include "engine/Settings.h"
#include "engine/fs/FileSystem.h"
#include "engine/platform/Platform.h"

namespace zelmor {

namespace {

// `pattern` with %1 .. %9 replaced by the texts in `args`, in one pass, so that a path
// holding "%2" stays as it is.
std::string Fill(const std::string& pattern, std::initializer_list<std::string> args) {
  std::string out;
  out.reserve(pattern.size());
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] >= '1' && pattern[i + 1] <= '9') {
      const auto n = static_cast<std::size_t>(pattern[i + 1] - '1');
      // A number without an argument is left in the text as it stands: with one argument, "%2"
      // stays "%2". A percent sign before anything else is copied too.
      if (n < args.size()) {
        out += *(args.begin() + n);
        ++i;
        continue;
      }
    }
    out += pattern[i];
  }
  return out;
}

// No line break follows the last line, and an empty list gives an empty text, which callers can
// test for.
std::string Join(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) {
    if (!out.empty()) out += '\n';
    out += line;
  }
  return out;
}

bool EndsWith(const std::string& text, const std::string& tail) {
  // The text has to be longer than the tail, so a text that is nothing but the tail does not
  // match, and cutting the tail off leaves at least one character.
  return text.size() > tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The platform's own message for a plain system error. Unlike Reason it does not know the
// file-system layer's own codes, so it serves for settings files and journal marks, not for
// failures of single files.
std::string SystemReason(int error) { return platform::ErrorMessage(error); }

// A date bound as typed, read as the run read it.
std::string Day(const std::array<std::string, 3>& parts) {
  // The parts go through numbers, so "05" is shown as "5".
  return std::to_string(NumberFromText(parts[0])) + "/" + std::to_string(NumberFromText(parts[1])) + "/" +
         std::to_string(NumberFromText(parts[2]));
}

// The walk names its operations in English words for the command line; the windows say
// them in their own language. A name not known here is shown as it is.
std::string Operation(const std::string& action) {
  // The English texts are keys and have to equal the engine's wording letter for letter. If one is
  // changed there and not here, the window shows the English words.
  static const std::pair<const char*, const char*> kNames[] = {
      {"move", "移動"},
      {"copy", "複製"},
      {"open folder", "フォルダを開く"},
      {"read folder", "フォルダの読み取り"},
      {"flush copy, source kept", "複製の書き込みの確定（元のファイルは残しました）"},
      {"delete source after copy", "複製後の元のファイルの削除"},
      {"move back with its group", "組を元の場所へ戻す移動"},
      {"remove the copy of a group that stayed", "残した組の複製の削除"},
  };
  for (const auto& [english, japanese] : kNames) {
    if (action == english) return japanese;
  }
  // Here the action is a fixed beginning followed by the name of the file that held its group
  // back; what follows the beginning is put into the sentence.
  const std::string_view group = kLeftWithGroup;
  if (action.compare(0, group.size(), group) == 0) {
    return Fill("同じ組の %1 を扱えなかったため、一緒に残しました", {action.substr(group.size())});
  }
  return action;
}

std::string Reason(int error) {
  // kCopyKept is a flag set on top of another error. It is cleared before the second call, so the
  // recursion ends after one step: ENOSPC with the flag gives the text for a full disk, followed
  // by the remark that the source was kept beside the copy.
  if ((error & fs::kCopyKept) != 0) return Reason(error & ~fs::kCopyKept) + "（元のファイルはコピーと並べて残しました）";
  switch (error) {
    case fs::kChangedWhileCopied: return "コピーの途中で元のファイルが変わりました";
    case fs::kChangedSinceCopied: return "コピーの後で元のファイルが変わりました";
    case fs::kCopyDiffers: return "読み直したコピーが元のファイルと一致しません";
    case fs::kNotJournaled: return "記録（ジャーナル）を書けないため、行いませんでした";
    case ENOSPC: return "ディスクの空きが足りません";
#ifdef EDQUOT
    case EDQUOT: return "ディスクの使用量の上限に達しました";
#endif
    case EACCES:
    case EPERM: return "アクセスが許可されていません";
    case ENOENT: return "見つかりません";
    case ENAMETOOLONG: return "名前が長すぎます";
    case EEXIST: return "同じ名前がすでにあります";
    case EROFS: return "読み取り専用の場所です";
    case EIO: return "入出力エラーが起きました";
    case ENOTDIR: return "フォルダではありません";
    case ELOOP: return "リンクの先はたどりません";
    case EMFILE:
    case ENFILE: return "開いているファイルが多すぎます";
    default: break;
  }
  // Any other error keeps its number in the text, so that it can still be looked up.
  return fs::ErrorText(error) + " (errno " + std::to_string(error) + ")";
}

// The undo names what it could not do in the words of the command line; the windows say
// it in their own.
std::string Why(const RunFailure& left) {
  // The wording of the action is matched as well as the error, because one error number can stand
  // for several situations. The texts have to agree with those of the undo; an action that matches
  // nothing is returned as it is, in English.
  const std::string& action = left.action;
  const std::string moveBack = "move back to ";
  if (action.rfind(moveBack, 0) == 0) {
    std::string target = action.substr(moveBack.size());
    // The explanation behind the path is cut off, so that the path alone is quoted: "move back to
    // /a/b.jpg: that path is taken" leaves "/a/b.jpg".
    for (const std::string tail : {": that path is taken", ": no longer there"}) {
      if (EndsWith(target, tail)) target.resize(target.size() - tail.size());
    }
    if (left.error == EEXIST) return Fill("「%1」にはすでに別のものがあるため、戻していません", {target});
    const std::string noFolder = ": the folder it came from is not there";
    // Tested before ENOENT: a missing folder reported with that number would otherwise be told as
    // a missing file, with the English explanation still attached to the path.
    if (EndsWith(target, noFolder)) {
      target.resize(target.size() - noFolder.size());
      return Fill("戻し先のフォルダがないため、「%1」へ戻していません（ドライブが外されているかもしれません）", {target});
    }
    if (left.error == ENOENT) return Fill("見つからないため、「%1」へ戻していません", {target});
    return Fill("「%1」へ戻せませんでした（%2）", {target, Reason(left.error)});
  }
  if (left.error == kSourceNotCopied) {
    return "元の場所のファイルが複製したときのファイルと違うため、複製を削除せずに残しました（別のカードか、あとで編集されたファイルかもしれません）";
  }
  if (left.error == kIdentityUnknown) {
    return "どのファイルかをファイルシステムから確かめられないため、削除せずに残しました";
  }
  if (action.find(": it cannot be compared with its source ") != std::string::npos) {
    return Fill("元のファイルと照らし合わせられないため、複製を削除せずに残しました（%1）", {Reason(left.error)});
  }
  if (left.error == kSourceNotThere) return "元のファイルが元の場所にないため、複製を削除せずに残しました（ドライブが外されているかもしれません）";
  // The error alone does not decide here: a copy changed since the run has a sentence of its own
  // further down, found by its action.
  if (left.error == kChangedSinceRun && action.find("another file has this name") != std::string::npos) {
    return "抽出のあとで同じ名前の別のファイルに替わっているため、戻していません";
  }
  if (action.rfind("remove the second name of ", 0) == 0) return "二つ目の名前を消せませんでした";
  if (action == "delete the copy: changed since the run") return "抽出のあとで変更されているため、複製を削除していません";
  if (action == "delete the copy") return Fill("複製を削除できませんでした（%1）", {Reason(left.error)});
  if (action == "make the removed folder again") return "削除したフォルダを作り直せませんでした";
  if (action == "deleted, and no copy of it is recorded") return "削除されていて、その複製の記録がありません";
  if (action == "read the journal again") {
    return Fill("抽出の記録（ジャーナル）を読み直せないため、元に戻し終えていません（%1）", {Reason(left.error)});
  }
  return action;
}

// Days from 1970-01-01 to a day of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from 1 March, so January and February belong to the year before and a leap
  // day is the last day of its year. For 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and
  // doe 135080; 4 * 146097 + 135080 - 719468 is 0.
  y -= m <= 2 ? 1 : 0;
  // Integer division rounds towards zero; taking off 399 first rounds negative years down, which
  // keeps yoe within 0 to 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

}  // namespace

std::string Thousands(std::uint64_t n) {
  std::string digits = std::to_string(n);
  // Commas go in from the right, so that the places still to come do not shift: "1234567" becomes
  // "1234,567" and then "1,234,567". The position is signed because it falls below 0 at the end,
  // here to -2.
  for (std::ptrdiff_t at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3) {
    digits.insert(static_cast<std::size_t>(at), 1, ',');
  }
  return digits;
}

std::string LocalTime(const std::string& started) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  char t = 0;
  // Expects the form "2024-05-01T12:34:56Z" and returns any other text unchanged, so that the user
  // still sees something. The count of seven fields is tested first; an empty text fails there and
  // never reaches back(), which needs at least one character. A second of 60 is let through for
  // leap seconds.
  if (std::sscanf(started.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d", &y, &mo, &d, &t, &h, &mi, &s) != 7 || t != 'T' ||
      mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60 || started.back() != 'Z') {
    return started;
  }
  const std::int64_t utc = DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 + h * 3600 +
                           mi * 60 + s;
  platform::CalendarTime local;
  // If the platform cannot convert the time, the UTC text is shown as it came.
  if (!platform::UtcToLocalTime(utc, local)) return started;
  char text[64];
  std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d", local.year, local.month, local.day, local.hour,
                local.minute, local.second);
  return text;
}

std::string RefusalTitle() { return "抽出を開始できません"; }

std::string RefusalText(PrepareResult result, const RunTexts& texts) {
  const std::string notStarted = "\n抽出は開始していません。";
  // The parts are shown as typed and not as numbers, since the message is about an entry that is
  // no valid date and the user has to recognise it.
  const auto date = [](const std::array<std::string, 3>& parts) { return parts[0] + "年" + parts[1] + "月" + parts[2] + "日"; };
  switch (result) {
    // An empty text means that there is no refusal. The other cases end with the sentence that
    // nothing was started.
    case PrepareResult::Ready: return {};
    case PrepareResult::DestinationMissing:
      return "抽出先フォルダが指定されていません。\n「参照」で抽出先フォルダを選んでください。" + notStarted;
    case PrepareResult::DestinationNotFolder:
      return Fill("抽出先「%1」は存在しないか、フォルダではありません。\n「参照」で抽出先フォルダを選び直してください。",
                  {texts.destination}) +
             notStarted;
    case PrepareResult::LowerDateInvalid:
      return Fill("抽出条件の開始日「%1」は正しい日付ではありません。", {date(texts.from)}) + notStarted;
    case PrepareResult::UpperDateInvalid:
      return Fill("抽出条件の終了日「%1」は正しい日付ではありません。", {date(texts.to)}) + notStarted;
    case PrepareResult::ModeInvalid: return "ファイルの扱い（抽出・移動・複製+削除）が選ばれていません。" + notStarted;
    case PrepareResult::DateSourceInvalid:
      return "日付の基準（作成日時・撮影日時）が選ばれていません。\n詳細設定で選んでください。" + notStarted;
    case PrepareResult::CaptureDatesNotBuilt:
      return "このプログラムは撮影日時を読めません。\n詳細設定で日付の基準を作成日時にしてください。" + notStarted;
    case PrepareResult::SerialOrderInvalid:
      return "連番の順序（検索順・撮影順）が選ばれていません。\n詳細設定で選んでください。" + notStarted;
    case PrepareResult::FolderLayoutInvalid:
      return "抽出先のフォルダ分け（番号・年月・年月日・日付）が選ばれていません。\n詳細設定で選んでください。" + notStarted;
    case PrepareResult::PrefixInvalid:
      return Fill("接頭語「%1」は使えません。\n接頭語にはフォルダの区切り（/ や \\）やファイル名に使えない文字を入れられず、「..」だけにもできません。",
                  {texts.prefix}) +
             notStarted;
    case PrepareResult::JournalUnavailable:
      return "抽出の記録（ジャーナル）を作れないため、この抽出はあとから元に戻せません。" + notStarted;
  }
  return {};
}

std::string NoJournalTitle() { return "抽出の記録を作れません"; }

std::string NoJournalQuestion(const std::string& folder, int error) {
  return Fill("抽出の記録（ジャーナル）を %1 に作れません（%2）。\n"
              "記録がないと、この抽出はあとから元に戻せません。\n\n"
              "抽出はまだ開始していません。記録なしで抽出しますか？",
              {folder, Reason(error)});
}

std::string ReportSummary(const RunEnd& end) {
  std::vector<std::string> lines;
  const std::size_t failed = end.outcome.failures.size();
  // A journal error with a path means that writing failed during the run, and what was recorded
  // before can be undone. Without a path there was no journal from the beginning, so nothing of
  // this run can be undone.
  if (end.journalError != 0 && !end.journalPath.empty()) {
    lines.push_back(Fill("記録（ジャーナル）%1 を書けなくなったため、抽出を止めました（%2）。記録できた分は元に戻せます。",
                         {end.journalPath, Reason(end.journalError)}));
  } else if (end.journalError != 0) {
    lines.push_back(Fill("記録（ジャーナル）を作れなかったため、この抽出は元に戻せません（%1）。", {Reason(end.journalError)}));
  }
  if (end.stopped) {
    // The number of untouched files is mentioned only if there are some; a run stopped after its
    // last file has none.
    lines.push_back(end.outcome.notReached != 0
                        ? Fill("中断しました。中断までに扱った分は下のとおりです。中断のため %1 件のファイルには手を付けず、元の場所に残しています。",
                               {Thousands(end.outcome.notReached)})
                        : "中断しました。中断までに扱った分は下のとおりです。");
  }
  if (failed != 0) {
    lines.push_back(Fill("%1 件は扱えませんでした。扱えなかったものは元の場所に残っています（下の一覧）。", {Thousands(failed)}));
  }
  if (!end.outcome.alreadyThere.empty()) {
    lines.push_back(Fill("%1 件は抽出先に既に同じファイルがあるため、元の場所に残しました（下の一覧）。",
                         {Thousands(end.outcome.alreadyThere.size())}));
  }
  if (!end.outcome.notCompared.empty()) {
    lines.push_back(Fill("読めないファイルが %1 件あり、それと比べられなかったファイルは通常どおり扱いました（下の一覧）。",
                         {Thousands(end.outcome.notCompared.size())}));
  }
  // A run that took nothing gets a reason: first that no checked folder was walked, otherwise that
  // no file matched. If files were left because the destination has them already, the line above
  // has said so and the second text is not added.
  if (end.outcome.taken == 0 && end.outcome.listedWalked == 0) {
    lines.push_back("フォルダのリストに、チェックの付いたフォルダがありません。抽出するフォルダにチェックを付けてください。");
  } else if (end.outcome.taken == 0 && end.outcome.alreadyThere.empty()) {
    lines.push_back(end.outcome.left.Files() != 0 ? "抽出の対象になったファイルはありませんでした。残した理由は下のとおりです。"
                                                  : "抽出の対象になったファイルはありませんでした。");
  }
  if (!end.outcome.fellBack.empty()) {
    lines.push_back(Fill("%1 件は撮影日時が記録されていないため、作成日時と更新日時の早いほうで判断しました（下の一覧）。",
                         {Thousands(end.outcome.fellBack.size())}));
  }
  if (!end.outcome.unreadable.empty()) {
    lines.push_back(Fill("%1 件は撮影日時を読み取れなかったため（壊れたファイル）、作成日時と更新日時の早いほうで判断しました（下の一覧）。",
                         {Thousands(end.outcome.unreadable.size())}));
  }
  // Said only when nothing above had to be reported, so any line added later must come before this
  // one.
  if (lines.empty()) lines.push_back("すべてのファイルを扱いました。");
  return Join(lines);
}

std::string ChoiceCaption(Choice choice) {
  return choice == Choice::SerialOrder ? "連番の順序" : "フォルダ分け";
}

// The position of a text is the number stored in the settings: layout 0 is 番号フォルダ and 3 is 年-月-日.
// Entries may be added at the end, but a changed order would give stored settings another meaning.
std::vector<std::string> ChoiceEntryTexts(Choice choice) {
  if (choice == Choice::SerialOrder) return {"検索順", "撮影順"};
  return {"番号フォルダ", "年/月", "年/月/日", "年-月-日"};
}

std::string OrderAndLayoutText(const Settings& settings) {
  std::vector<std::string> lines;
  const auto entry = [](Choice choice, std::int32_t value) {
    const std::vector<std::string> texts = ChoiceEntryTexts(choice);
    // A number outside the list, such as -1 or 4 for the layout, is shown as a number instead of
    // reading past the end.
    return value >= 0 && static_cast<std::size_t>(value) < texts.size() ? texts[static_cast<std::size_t>(value)]
                                                                           : std::to_string(value);
  };
  // Value 0 gets no line here, nor does layout 0 below, so a run with neither choice and no
  // companions gives an empty text and callers leave the whole block out.
  if (settings.SerialOrder != 0) {
    lines.push_back(Fill("連番の順序: %1（撮影日時、なければ作成日時と更新日時の早いほうの順）", {entry(Choice::SerialOrder, settings.SerialOrder)}));
  }
  // The layout matters only when files go to a destination; a run that renames files where they
  // are has no folders to describe.
  if (settings.MoveFile != 0 && settings.FolderLayout != 0) {
    std::string line = Fill("フォルダ分け: %1（撮影日時、なければ作成日時と更新日時の早いほうのフォルダへ。日付のないものは「%2」へ）",
                            {entry(Choice::FolderLayout, settings.FolderLayout), kUndatedFolderName});
    if (settings.Partition != 0) {
      line += Fill("\n各日付フォルダを %1 件ずつ番号付きフォルダに分割", {Thousands(static_cast<std::uint64_t>(settings.Partition))});
    }
    lines.push_back(line);
  }
  if (settings.KeepCompanions != 0) {
    lines.push_back(std::string(KeepCompanionsCaption()) + "（RAW・サイドカー・音声メモを写真と同じ連番で）");
  }
  return Join(lines);
}

const char* KeepCompanionsCaption() { return "RAW・付属ファイルも一緒に"; }

const char* KeepCompanionsTip() {
  return "写真と同じフォルダにある同じ名前の RAW（CR2・NEF・ARW・DNG など）、サイドカー（XMP・AAE・THM）、"
         "音声メモ（WAV）を、写真と同じ連番・同じフォルダで一緒に扱います。組の一つでも扱えないときは組ごと残します";
}

namespace {

// The files that went with their photos, among those counted: a line of its own.
std::string CompanionsCount(const RunOutcome& o) {
  // These files are already within the counts above, so the line says "of these" and must not be
  // added to them.
  if (o.companions == 0) return {};
  return Fill("\nうち写真と一緒に扱った RAW・付属ファイル %1 件", {Thousands(o.companions)});
}

// What was done with the files, by operation: "移動 2 件 ／ 複製 0 件 ／ 名前の変更 0 件". A
// run that copies then deletes names that too, as its own operation, never as a move.
std::string OperationCounts(const RunEnd& end) {
  const RunOutcome& o = end.outcome;
  std::string text = Fill("移動 %1 件 ／ 複製 %2 件", {Thousands(o.moved), Thousands(o.copied)});
  // The operation is named even with 0 files if the run was set to copy and delete, and also when
  // such files were counted although the settings do not say so.
  if (CopiesThenDeletes(end.settings) || o.copiedAndDeleted != 0) {
    text += Fill(" ／ 複製+削除 %1 件", {Thousands(o.copiedAndDeleted)});
  }
  return text + Fill(" ／ 名前の変更 %1 件", {Thousands(o.renamed)});
}

// The files left as the destination holds them, for a run asked to leave them.
std::string AlreadyThereCount(const RunEnd& end) {
  // The line appears, even with 0 files, when the run goes to a destination and was asked to skip
  // identical files; otherwise the count would have no meaning.
  if (end.settings.MoveFile == 0 || end.settings.SkipIdentical == 0) return {};
  return Fill("\n抽出先に既にある %1 件（元の場所に残す）", {Thousands(end.outcome.alreadyThere.size())});
}

}  // namespace

std::string ReportCounts(const RunEnd& end) {
  const RunOutcome& o = end.outcome;
  const std::string options = OrderAndLayoutText(end.settings);
  // The text of OperationCounts goes in as %2 already filled; since Fill works in one pass, it is
  // not searched for placeholders again.
  return (options.empty() ? std::string() : options + "\n") + Fill("対象 %1 件 ／ %2 ／ 失敗 %3 件\n"
              "削除した空のフォルダ %4 個 ／ 次の連番 %5",
              {Thousands(o.taken), OperationCounts(end), Thousands(o.failures.size()), Thousands(o.foldersRemoved),
               std::to_string(end.nextSerial)}) +
         CompanionsCount(o) + AlreadyThereCount(end);
}

std::string ReportLeft(const RunEnd& end) {
  const LeftCounts& left = end.outcome.left;
  // Decides whether the lines about the date range speak of photos taken or of files created,
  // following the date the run compared.
  const bool capture = end.settings.DateSource == static_cast<std::int32_t>(DateSource::Capture);
  std::vector<std::string> lines;
  if (left.beforeRange != 0) {
    // Day shows the bound as the run read it, so the text agrees with the files that were left
    // even if the entry was typed differently.
    lines.push_back(Fill(capture ? "%1 より前に撮影されたファイル: %2 件" : "%1 より前に作成されたファイル: %2 件",
                         {Day(end.texts.from), Thousands(left.beforeRange)}));
  }
  if (left.afterRange != 0) {
    lines.push_back(Fill(capture ? "%1 より後に撮影されたファイル: %2 件" : "%1 より後に作成されたファイル: %2 件",
                         {Day(end.texts.to), Thousands(left.afterRange)}));
  }
  if (left.extension != 0) {
    lines.push_back(Fill("拡張子が「%1」にないファイル: %2 件", {end.texts.extList, Thousands(left.extension)}));
  }
  if (left.link != 0) lines.push_back(Fill("リンクと特殊なファイル: %1 件", {Thousands(left.link)}));
  if (!end.outcome.alreadyThere.empty()) {
    lines.push_back(Fill("抽出先に既にあるファイル: %1 件", {Thousands(end.outcome.alreadyThere.size())}));
  }
  if (left.folder != 0) lines.push_back(Fill("飛ばしたフォルダ（走査済み・抽出先・読めないもの）: %1 個", {Thousands(left.folder)}));
  if (end.outcome.notReached != 0) {
    lines.push_back(Fill("中断のため手を付けなかったファイル: %1 件", {Thousands(end.outcome.notReached)}));
  }
  // There is always a text: a run that left nothing says so instead of showing an empty field.
  if (lines.empty()) return "なし";
  return Join(lines);
}

std::string FailedActionText(const std::string& action) { return Operation(action); }

std::string FailureReasonText(int error) { return Reason(error); }

std::string ReportFailures(const RunEnd& end) {
  std::vector<std::string> lines;
  // One line for each failure, with path, operation and reason separated by tabs.
  for (const RunFailure& f : end.outcome.failures) lines.push_back(f.path + "\t" + Operation(f.action) + "\t" + Reason(f.error));
  return Join(lines);
}

std::string ReportFellBack(const RunEnd& end) { return Join(end.outcome.fellBack); }

std::string ReportUnreadable(const RunEnd& end) { return Join(end.outcome.unreadable); }

std::string ReportNotCompared(const RunEnd& end) {
  std::vector<std::string> lines;
  for (const RunFailure& f : end.outcome.notCompared) lines.push_back(f.path + "\t" + Reason(f.error));
  return Join(lines);
}

std::string PreviewCounts(const RunEnd& planned) {
  const RunOutcome& o = planned.outcome;
  std::string text = Fill("対象 %1 件 ／ %2", {Thousands(o.taken), OperationCounts(planned)});
  // Unlike in the final report, the emptied folders are mentioned only when the settings ask for
  // their removal.
  if (planned.settings.DelFolder != 0) text += Fill(" ／ 空になるフォルダの削除 %1 個", {Thousands(o.foldersRemoved)});
  text += CompanionsCount(o);
  text += AlreadyThereCount(planned);
  if (!o.failures.empty()) text += Fill("\n扱えない見込みのもの: %1 件", {Thousands(o.failures.size())});
  text += "\n次の連番: " + std::to_string(planned.nextSerial);
  return text;
}

std::string PreviewWhere(const RunEnd& planned, const std::vector<fs::PlannedStep>& steps) {
  const Settings& s = planned.settings;
  const std::string options = OrderAndLayoutText(s);
  if (s.MoveFile == 0) {
    // Without a destination there are no folders to list, so the preview ends here with the order
    // and layout lines, if any.
    return "抽出はせず、ファイルのある場所で名前を変更します。" + (options.empty() ? std::string() : "\n" + options);
  }
  std::string text = "抽出先: " + planned.texts.destination;
  if (!options.empty()) text += "\n" + options;
  // The range of numbered folders applies only to the layout by number with a fixed count per
  // folder. With no file taken there is no last serial from which to work out the last folder.
  if (s.FolderLayout == 0 && s.Partition != 0 && planned.outcome.taken != 0) {
    const std::int64_t first = FolderNumber(s.nInit, s.Partition);
    const std::int64_t last =
        FolderNumber(static_cast<std::int32_t>(static_cast<std::uint32_t>(planned.nextSerial) - 1u), s.Partition);
    std::size_t made = 0;
    for (const fs::PlannedStep& step : steps) made += step.kind == fs::PlannedStep::Kind::MakeFolder ? 1 : 0;
    text += Fill("\n番号付きフォルダ: %1 〜 %2（%3 件ずつ、新しく作るもの %4 個）",
                 {FolderName(first), FolderName(last), Thousands(static_cast<std::uint64_t>(s.Partition)), Thousands(made)});
  }
  return text;
}

std::string UndoTitle() { return "元に戻す"; }

std::string UndoQuestion(const std::string& started) {
  // The start time is shown in local time; a time that cannot be read appears as it was recorded.
  return Fill("%1 に始めた抽出を元に戻しますか？\n\n"
              "移動・名前の変更をしたファイルは元の場所へ戻し、複製は抽出のあと変わっていなければ削除し、"
              "抽出で作ったフォルダは空なら削除します。\n"
              "元の場所にすでに別のものがあるファイルは、そのまま残します。連番の初期値は戻りません。",
              {LocalTime(started)});
}

std::string UndoResultText(const UndoRunResult& result) {
  // Any start other than Done means that nothing was undone, so these cases return before the
  // outcome is looked at.
  switch (result.start) {
    case UndoRunResult::Start::NotAJournal: return "この抽出の記録が読めないため、元に戻せません。";
    case UndoRunResult::Start::UndoneAlready: return "この抽出はすでに元に戻してあります。";
    case UndoRunResult::Start::InUse: return "この抽出はまだ続いています。終わってから元に戻してください。";
    case UndoRunResult::Start::BeingUndone: return "この抽出は、ほかの画面かコマンドで元に戻している最中です。";
    case UndoRunResult::Start::Done: break;
  }
  const UndoOutcome& o = result.outcome;
  std::string text = Fill("元に戻しました。\n\n元の場所へ戻したファイル: %1 件\n削除した複製: %2 件\n"
                          "削除したフォルダ: %3 個\n作り直したフォルダ: %4 個",
                          {Thousands(o.restored), Thousands(o.copiesDeleted), Thousands(o.foldersRemoved),
                           Thousands(o.foldersMade)});
  if (o.temporariesRemoved != 0) text += Fill("\n削除した書きかけの複製: %1 件", {Thousands(o.temporariesRemoved)});
  // Something left behind does not end the matter: the text tells the user that the undo can be
  // run again once the obstacles are cleared.
  if (!o.left.empty()) {
    text += Fill("\n\n戻さずに残したもの: %1 件（詳細に一覧があります）", {Thousands(o.left.size())});
    text += "\nこの抽出は、残したものを片付けたあとでもう一度元に戻せます。";
  }
  if (o.mayBeIncomplete) text += "\n\nこの抽出は途中で終わっていて、記録が古い形式のため、最後の変更が記録に漏れているかもしれません。";
  // The files are back by now; only the mark in the journal failed. The text warns that the run
  // will go on being offered for undo.
  if (result.markError != 0) {
    text += Fill("\n\n元に戻したことを記録できませんでした（%1）。この抽出は、元に戻せる抽出として残ります。",
                 {SystemReason(result.markError)});
  }
  return text;
}

std::string UndoLeftText(const UndoRunResult& result) {
  std::vector<std::string> lines;
  // The reason comes from Why and not from Reason, because an undo failure is explained by its
  // action and its error together.
  for (const RunFailure& f : result.outcome.left) lines.push_back(f.path + "\t" + Why(f));
  return Join(lines);
}

std::string UndoneReportText(const UndoRunResult& result) {
  const UndoOutcome& o = result.outcome;
  std::string text = Fill("この抽出は元に戻しました（元の場所へ戻したファイル %1 件 ／ 削除した複製 %2 件）。",
                          {Thousands(o.restored), Thousands(o.copiesDeleted)});
  // Added without a line break, so that the note stays one paragraph in the report.
  if (!o.left.empty()) text += Fill("戻さずに残したものが %1 件あります。", {Thousands(o.left.size())});
  return text;
}

std::string NothingToUndoText() { return "元に戻せる抽出はありません。"; }

std::string NoUndoDuringARunText() { return "抽出中は元に戻せません。抽出が終わってから押してください。"; }

std::string CutRunTitle() { return "途中で止まった抽出"; }

std::string CutRunText(const CutRun& run) {
  std::string text = Fill("%1 に始めた抽出は、途中で止まっています（プログラムが強制終了されたか、電源が切れました）。\n\n"
                          "抽出先: %2\n記録されている変更: 移動 %3 件 ／ 複製 %4 件 ／ 元のファイルの削除 %5 件 ／ "
                          "作ったフォルダ %6 個 ／ 削除したフォルダ %7 個\n\n",
                          {LocalTime(run.started), run.destination, Thousands(run.moved), Thousands(run.copied),
                           Thousands(run.deleted), Thousands(run.foldersMade), Thousands(run.foldersRemoved)});
  // A negative value means that no serial is known for the run, and the sentence is left out.
  // Otherwise the value is the next one to give, so 121 is told as used up to 120.
  if (run.nextSerial >= 0) {
    text += Fill("連番は %1 まで使われています。次の抽出はその次から始めます。\n\n", {std::to_string(run.nextSerial - 1)});
  }
  text += "この抽出を元に戻しますか？\n"
          "「元に戻す」: 記録された変更をすべて元に戻します。\n"
          "「このままにする」: 抽出した分はそのままにし、書きかけの複製だけを削除します（あとからでも元に戻せます）。";
  return text;
}

std::string CutRunKeptText(const CutRun& run, int markError) {
  // With an error of 0 the choice is recorded. Otherwise the user is told to expect the same
  // question at the next start.
  if (markError == 0) return Fill("%1 に始めた抽出で抽出した分は、そのままにしました。", {LocalTime(run.started)});
  return Fill("そのままにしたことを記録できませんでした（%1）。次に起動したときにも、この抽出についてお尋ねします。",
              {SystemReason(markError)});
}

std::string SettingsNotSavedTitle() { return "設定を保存できません"; }

std::string SettingsNotSavedText(const std::string& path, int error, const std::string& nextSerial) {
  // The next serial is named so that the user can enter it by hand; with the old value still
  // stored, a later run would start from numbers already given.
  return Fill("設定ファイル %1 を保存できませんでした（%2）。\n次の連番（初期値 %3）が記録されていません。",
              {path, SystemReason(error), nextSerial});
}

std::string SettingsKeptTitle() { return "設定ファイルを読めない文字がありました"; }

std::string SettingsKeptText(const std::string& path, const std::string& keptAs) {
  return Fill("設定ファイル %1 には、この環境の文字コードで読めない文字がありました。\n元のファイルは %2 として残してあります。",
              {path, keptAs});
}

}  // namespace zelmor
