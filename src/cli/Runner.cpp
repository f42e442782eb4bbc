#include "cli/Runner.h"


// GCC 12 at -O2 sees a null string in CLI11's split() that cannot be there.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <CLI/CLI.hpp>
#pragma GCC diagnostic pop
#include <nlohmann/json.hpp>
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "ZelmorVersion.h"
#include "cli/CliRunView.h"
#include "cli/CliRunsAtStart.h"
#include "cli/ManualPage.h"
#include "cli/ProgressLine.h"
#include "cli/StartError.h"
#include "engine/fs/PlanFileSystem.h"
#include "engine/fs/NativeFileSystem.h"
#include "engine/platform/Platform.h"
#include "engine/journal/Journal.h"
#include "engine/journal/CutRuns.h"
#include "engine/journal/JournalRetention.h"
#include "engine/journal/RunJournals.h"
#include "engine/journal/UndoJournal.h"
#include "settings/FormValues.h"
#include "model/MainModel.h"
#include "model/RunsAtStart.h"
#include "run/SearchControl.h"
#include "settings/SettingsFile.h"
#include "settings/UserFolders.h"

namespace zelmor {

namespace {

// The command started but something in it went wrong: a file failed or was left by an undo, or a
// journal or the next serial could not be written, marked or removed.
constexpr int kExitFailures = 1;
// Also the status of every command line that does not parse, whatever code CLI11 gives it.
constexpr int kExitCannotStart = 2;
// The run was stopped (Ctrl-C, a termination request) before it had walked every folder:
// files it never reached are where they were, and a script must not take it for a whole run.
constexpr int kExitStopped = 3;

// Why a run with options of its own stores no next serial, and how it would.
constexpr const char* kSerialNotStored =
    "--dest, --folder and the other options are for this run only, and the settings file keeps its next serial; "
    "--save stores this run's";

// The JSON plan's name for which of a file's dates it was judged by.
const char* DateSourceName(DateKind kind) {
  switch (kind) {
    case DateKind::Capture: return "exif";
    case DateKind::Modified: return "modified";
    case DateKind::Created: break;
  }
  return "created";
}

// The run's state word, handed to the SearchControl in Run. It is global because the stop handler
// takes no argument through which it could be reached.
std::atomic<std::int32_t> g_runState{0};
// Set with the stop flag: a stop asked for before the run began is passed on once it has.
std::atomic<bool> g_stopAsked{false};
// An atomic that is not lock-free takes a lock, and a handler that interrupts the holder of that
// lock would wait for ever. A platform where this could happen is refused at compile time.
static_assert(std::atomic<std::int32_t>::is_always_lock_free, "the stop request is set from a signal handler");
static_assert(std::atomic<bool>::is_always_lock_free, "the stop request is set from a signal handler");

// Runs inside a signal handler, so it may do no more than such lock-free stores: no allocation, no
// printing, no mutex. The flag goes first, so that whoever reads this -1 also finds the flag set.
void RequestStop() {
  g_stopAsked.store(true);
  g_runState.store(-1);
}

void InstallStopHandlers() { platform::CallOnStopRequest(RequestStop); }

// Reads the whole text as a number or throws. std::from_chars skips no spaces and takes no plus
// sign, and the end pointer must reach the end of the text: "-5" passes, while "", " 12", "+12",
// "12x" and "2147483648" are refused. `what` opens the message, to name the option at fault.
std::int32_t StrictNumber(const std::string& text, const std::string& what) {
  std::int32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end) throw StartError{what + ": '" + text + "' is not a 32-bit number"};
  return value;
}

// Splits at the first equals sign, so "KEY=1=2" has the value "1=2", which StrictNumber refuses.
// The field is written in the last step, after every check, so a refused assignment leaves
// `settings` as it was.
void ApplySet(const std::string& assignment, Settings& settings) {
  const auto eq = assignment.find('=');
  if (eq == std::string::npos) throw StartError{"--set " + assignment + ": expected KEY=VALUE"};
  const std::string key = assignment.substr(0, eq);
  const int index = FindSettingsKey(key);
  if (index < 0) throw StartError{"--set: unknown key '" + key + "'"};
  const std::int32_t value = StrictNumber(assignment.substr(eq + 1), "--set " + key);
  // The bare indexes here and below are the positions FindSettingsKey returns. They must move
  // together with its table, or a range check would fall on another key. Keys without a check of
  // their own take any 32-bit number.
  if (index == 10 && (value < 0 || value > 2)) {
    throw StartError{"--set ExtMode: 0 move, 1 copy, 2 copy then delete"};
  }
  if (index == 13 && (value < 0 || value > 1)) {
    throw StartError{"--set DateSource: 0 creation time, 1 capture date"};
  }
  if (index == 14 && (value < 0 || value >= kSerialOrderCount)) {
    throw StartError{"--set SerialOrder: 0 walk order, 1 capture order"};
  }
  if (index == 15 && (value < 0 || value >= kFolderLayoutCount)) {
    throw StartError{"--set FolderLayout: 0 numbered, 1 year/month, 2 year/month/day, 3 year-month-day"};
  }
  if (index == 16 && (value < 0 || value > 1)) {
    throw StartError{"--set KeepCompanions: 0 off, 1 a photo's RAW, sidecars and sound memo go with it"};
  }
  SettingsField(settings, static_cast<std::size_t>(index)) = value;
}

// Splits the text at its dashes into exactly three parts: "2024-3-17" gives "2024", "3" and "17".
// Since each dash separates, no part can be negative: "-2024-3-1" has four parts and is refused by
// the count.
void ApplyDate(const std::string& text, const char* option, DateBound& bound) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const auto dash = text.find('-', start);
    parts.push_back(text.substr(start, dash == std::string::npos ? std::string::npos : dash - start));
    if (dash == std::string::npos) break;
    start = dash + 1;
  }
  if (parts.size() != 3) throw StartError{std::string(option) + " " + text + ": expected YEAR-MONTH-DAY"};
  // Called for its throw alone; the bound keeps the parts as they were typed. An empty part, as in
  // "2024--3", is refused here.
  for (const auto& p : parts) StrictNumber(p, option);
  bound = DateBound{true, parts[0], parts[1], parts[2]};
}

// The words of --order and --folders, indexed by SerialOrder and FolderLayout.
constexpr const char* kOrderWords[] = {"walk", "capture"};
constexpr const char* kFolderWords[] = {"numbered", "year-month", "year-month-day", "day"};

// Gives the position of the word, so "day" among the folder words gives 3. An unknown word gives
// 0, the same as the first word, so the IsMember lists in RunnerMain must admit just the words of
// these tables.
int WordIndex(const std::string& word, const auto& words) {
  for (std::size_t i = 0; i < std::size(words); ++i) {
    if (word == words[i]) return static_cast<int>(i);
  }
  return 0;
}

// The way back from a stored number to its word, for the reports. A value outside the table gives
// "?" instead of a read past its end.
const char* WordOf(std::int32_t value, const auto& words) {
  return value >= 0 && static_cast<std::size_t>(value) < std::size(words) ? words[value] : "?";
}

std::string Absolute(const std::string& path) { return platform::AbsolutePath(path); }

// Prints a JSON document on one line. Paths are bytes: a byte that is no part of valid
// UTF-8 becomes U+FFFD.
// Whether `text` is UTF-8 as JSON carries it: no byte that is not part of a whole
// character (overlong forms, surrogates and values past U+10FFFF are none).
bool IsUtf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 0;
    if (n == 0 || i + n > text.size()) return false;
    std::uint32_t code = n == 1 ? c : c & (0x3fu >> (n - 1));
    for (std::size_t k = 1; k < n; ++k) {
      const auto b = static_cast<unsigned char>(text[i + k]);
      if ((b >> 6) != 0x2) return false;
      code = (code << 6) | (b & 0x3fu);
    }
    const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[n] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return false;
    i += n;
  }
  return true;
}

// A name's exact bytes in JSON text: whole UTF-8 characters as they are, a backslash as
// "\\", and every other byte (one that is part of no character, a control byte) as
// "\xHH".
std::string ExactBytes(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t n = 0;
    if (c >= 0x80) {
      for (std::size_t len = 2; len <= 4 && n == 0; ++len) {
        if (i + len <= text.size() && IsUtf8(text.substr(i, len))) n = len;
      }
    }
    if (n > 1) {
      out.append(text, i, n);
      i += n - 1;
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || c >= 0x7f) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// JSON text carries UTF-8 alone, so a name with bytes that are not (a file named on
// another system) shows with U+FFFD in their place; beside every such string, KEYBytes
// gives its exact bytes (ExactBytes), and beside an array holding one, KEYBytes gives
// every element so.
void AddExactBytes(nlohmann::ordered_json& value) {
  if (value.is_array()) {
    for (auto& element : value) AddExactBytes(element);
    return;
  }
  if (!value.is_object()) return;
  std::vector<std::pair<std::string, nlohmann::ordered_json>> added;
  for (auto& [key, member] : value.items()) {
    if (member.is_string() && !IsUtf8(member.get_ref<const std::string&>())) {
      added.emplace_back(key + "Bytes", ExactBytes(member.get_ref<const std::string&>()));
    } else if (member.is_array() &&
               std::any_of(member.begin(), member.end(), [](const nlohmann::ordered_json& e) {
                 return e.is_string() && !IsUtf8(e.get_ref<const std::string&>());
               })) {
      nlohmann::ordered_json exact = nlohmann::ordered_json::array();
      for (const auto& e : member) exact.push_back(e.is_string() ? nlohmann::ordered_json(ExactBytes(e.get_ref<const std::string&>())) : e);
      added.emplace_back(key + "Bytes", std::move(exact));
    } else {
      AddExactBytes(member);
    }
  }
  for (auto& [key, exact] : added) value[key] = std::move(exact);
}

void PrintJson(nlohmann::ordered_json doc) {
  AddExactBytes(doc);
  std::printf("%s\n", doc.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
}

// "left N: N before the date range, ..." with the parts that are not zero; empty when
// nothing was left.
std::string LeftLine(const LeftCounts& left) {
  // The second wording leans on the first part being printed. Counts of 3 before, 2 after and 1
  // link give "left 6: 3 before the date range, 2 after it, 1 links or special files"; without the
  // first, the second names the range itself.
  const std::pair<std::uint64_t, const char*> parts[] = {
      {left.beforeRange, "before the date range"},
      {left.afterRange, left.beforeRange != 0 ? "after it" : "after the date range"},
      {left.extension, "other extensions"},        {left.link, "links or special files"},
      {left.folder, "folders passed over"}};
  std::string text;
  std::uint64_t total = 0;
  for (const auto& [count, what] : parts) {
    if (count == 0) continue;
    total += count;
    text += (text.empty() ? "" : ", ") + std::to_string(count) + " " + what;
  }
  return total == 0 ? std::string() : "left " + std::to_string(total) + ": " + text;
}

struct Options {
  std::string settingsPath = kSettingsFileName;
  bool undo = false;
  std::string undoJournal;
  bool journalList = false;
  std::optional<std::string> journalPrune;
  std::optional<std::string> dest, prefix, ext, from, to, dateSource, order, folderLayout;
  std::vector<std::string> folders, sets;
  bool save = false;
  bool dryRun = false;
  bool json = false;
  bool quiet = false;
  std::string progress = "auto";  // the progress line: auto (on a terminal), always, never
  bool verify = false;
  bool companions = false;
  bool skipIdentical = false;
  bool keepCut = false;
  bool allowNoUndo = false;  // a run whose journal cannot be made goes on without one

  // Whether a run stores its next serial in the settings file once it ends (its journal
  // says so too).
  bool StoresNextSerial() const { return !dryRun && (save || !ChangesTheRun()); }
  // Verification changes how sure the run is, not what it does: the next serial is
  // stored as after a plain run.
  bool ChangesTheRun() const {
    return dest || prefix || ext || from || to || dateSource || order || folderLayout || companions || skipIdentical ||
           !folders.empty() || !sets.empty();
  }
};

void PrintFailure(const RunFailure& f) {
  std::fprintf(stderr, "zelmor-run: %s: %s: %s\n", f.path.c_str(), f.action.c_str(), fs::ErrorText(f.error).c_str());
}

void PrintStep(const fs::PlannedStep& s) {
  if (s.to.empty()) {
    std::printf("%s %s\n", fs::PlannedStepVerb(s.kind), s.from.c_str());
  } else {
    std::printf("%s %s -> %s\n", fs::PlannedStepVerb(s.kind), s.from.c_str(), s.to.c_str());
  }
}

void PrintSteps(const fs::PlanFileSystem& plan) {
  for (const auto& s : plan.Steps()) PrintStep(s);
}

// The journals of this settings file's runs, as this invocation makes them.
RunJournals JournalsOf(const Options& o) {
  RunJournals journals = JournalsFor(o.settingsPath);
  journals.storesNextSerial = o.StoresNextSerial();
  journals.mayRunWithoutJournal = o.allowNoUndo;
  return journals;
}

// Says each run of this settings file that was cut short and is neither undone nor kept,
// and carries the numbering on after every run whose next serial was not stored. A dry
// run changes nothing.
void NoticeCutRuns(const Options& o) {
  fs::NativeFileSystem native;
  CliRunsAtStart said(o.settingsPath, false);
  LookAfterRunsAtStart(o.settingsPath, JournalsOf(o), native, said, o.dryRun);
}

// Keeps what every cut run did: its unfinished copies go, and it is not asked about again.
int KeepCutRunsCommand(const Options& o) {
  fs::NativeFileSystem native;
  CliRunsAtStart kept(o.settingsPath, true);
  LookAfterRunsAtStart(o.settingsPath, JournalsFor(o.settingsPath), native, kept);
  if (kept.decided == 0) std::printf("no run was cut short\n");
  return kept.failed ? kExitFailures : 0;
}

// A stopped run is told apart first: its failures, if any, are only part of what it
// would have met.
int RunExitStatus(const RunEnd& end, const Options& o) {
  // A run stopped by its journal failed: it did not stop at the user's word. One that
  // could make none ran so only because the user asked for it.
  if (end.journalError != 0 && !(end.journalPath.empty() && o.allowNoUndo)) return kExitFailures;
  if (end.stopped) return kExitStopped;
  return end.outcome.failures.empty() ? 0 : kExitFailures;
}

int Run(const Options& o) {
  NoticeCutRuns(o);
  Settings settings;
  FormValues values;
  LoadSettings(o.settingsPath, settings, values);
  // What the file held, to tell whether another run or window stored its serial meanwhile.
  const std::int32_t serialWhenRead = NumberFromText(values.nextSerial);
  if (!o.sets.empty()) {
    for (const auto& s : o.sets) ApplySet(s, settings);
    ShowSettings(settings, values);
  }
  if (o.dest) values.destination = *o.dest;
  if (o.prefix) values.prefix = *o.prefix;
  if (o.ext) values.extensions = *o.ext;
  if (o.from) ApplyDate(*o.from, "--from", values.from);
  if (o.to) ApplyDate(*o.to, "--to", values.to);
  if (o.verify) values.verifyCopies = true;
  if (o.companions) values.keepCompanions = true;
  if (o.skipIdentical) values.skipIdentical = true;
  if (o.dateSource) values.dateSource = *o.dateSource == "capture" ? 1 : 0;
  if (o.order) values.serialOrder = WordIndex(*o.order, kOrderWords);
  if (o.folderLayout) values.folderLayout = WordIndex(*o.folderLayout, kFolderWords);
  if (!o.folders.empty()) {
    values.folders.clear();
    for (const auto& f : o.folders) values.folders.push_back({Absolute(f), true});
  }

  fs::NativeFileSystem posix;
  fs::PlanFileSystem plan;
  fs::FileSystem& fs = o.dryRun ? static_cast<fs::FileSystem&>(plan) : posix;
  HandOff handOff;
  CliRunView view(values);
  SearchControl control(fs, settings, g_runState, view, handOff);
  if (!o.dryRun) control.SetJournals(JournalsOf(o));

  // The line is for a person at a terminal; a script reads the summary. Without the line
  // nobody looks at a total, so the files are not counted alongside.
  const bool showLine = o.progress == "always" || (o.progress == "auto" && !o.json && !o.quiet && platform::IsTerminal(stderr));
  control.SetCountAlongside(showLine);
  const std::int32_t firstSerial = NumberFromText(values.nextSerial);
  // Only a dry run's JSON prints from the list of files (the dates of its planned steps).
  control.SetListFiles(o.dryRun && o.json);
  const PrepareResult prepared = StartCommand(control, values);
  if (prepared == PrepareResult::JournalUnavailable) {
    throw StartError{"no journal can be made in " + JournalsOf(o).folder + ": " +
                     platform::ErrorMessage(control.JournalError()) +
                     "; without one the run could not be undone, so nothing was done (--allow-no-undo runs it all the "
                     "same)"};
  }
  if (prepared != PrepareResult::Ready) {
    throw StartError{std::string(PrepareResultText(prepared)) +
                     (prepared == PrepareResult::DestinationNotFolder ? ": '" + values.destination + "'" : "")};
  }
  if (g_stopAsked.load()) control.RequestStop();
  if (showLine) {
    const bool copying = settings.ExtMode == 1 || settings.ExtMode == 2;
    const auto clock = [] {
      return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
    ProgressLine line(control.Progress(), copying, stderr, clock, platform::TerminalEscapes(stderr));
    control.WaitForRun();
  } else {
    control.WaitForRun();
  }
  control.StopSearch();
  const RunEnd& end = control.LastRun();
  const RunOutcome& outcome = end.outcome;
  std::string nextSerial = std::to_string(end.nextSerial);

  for (const RunFailure& f : outcome.failures) PrintFailure(f);
  if (outcome.listedWalked == 0) {
    std::fprintf(stderr, "zelmor-run: no folder of the list is checked: nothing was walked (--folder DIR names one)\n");
  }
  if (end.journalError != 0 && !end.journalPath.empty()) {
    std::fprintf(stderr, "zelmor-run: the run's journal %s could not be written: %s; the run stopped there, and what "
                 "it recorded can be undone\n", end.journalPath.c_str(), platform::ErrorMessage(end.journalError));
  } else if (end.journalError != 0) {
    std::fprintf(stderr, "zelmor-run: no journal could be made in %s: %s; this run cannot be undone\n",
                 JournalFolderFor(o.settingsPath).c_str(), platform::ErrorMessage(end.journalError));
  }
  // A next serial that is not stored makes the next run give the same names again: the
  // run does not count as a success.
  bool serialLost = false;
  // Options given for this run alone leave the settings file as it was, its next serial
  // too: the summary says so, so that nobody takes the serial shown for the one stored.
  const bool serialForThisRunOnly = !o.dryRun && !o.save && o.ChangesTheRun();
  if (o.StoresNextSerial()) {
    const auto after = [&](std::int32_t now) {
      return SerialAfterOthers(now, serialWhenRead, firstSerial, static_cast<std::int32_t>(end.nextSerial));
    };
    std::int32_t stored = 0;
    if (const int err = StoreNextSerial(o.settingsPath, after, stored)) {
      serialLost = true;
      std::fprintf(stderr, "zelmor-run: cannot save %s: %s; the next serial %s is not stored\n", o.settingsPath.c_str(),
                   platform::ErrorMessage(err), nextSerial.c_str());
    } else if (std::to_string(stored) != nextSerial) {
      std::fprintf(stderr, "zelmor-run: another run stored its next serial in %s during this one: this run's serials go "
                           "on after it, and the next serial stored is %d\n", o.settingsPath.c_str(), stored);
      nextSerial = std::to_string(stored);
    }
    if (!serialLost && !end.journalPath.empty()) {
      // Until this mark, the next run takes the serial as possibly lost.
      MarkSerialStored(end.journalPath);
    }
  }

  if (o.json) {
    nlohmann::ordered_json doc;
    doc["taken"] = outcome.taken;
    doc["moved"] = outcome.moved;
    doc["copied"] = outcome.copied;
    doc["copiedAndDeleted"] = outcome.copiedAndDeleted;
    doc["renamed"] = outcome.renamed;
    doc["failed"] = outcome.failures.size();
    doc["stopped"] = end.stopped;
    doc["notReached"] = outcome.notReached;
    doc["foldersRemoved"] = outcome.foldersRemoved;
    doc["listedWalked"] = outcome.listedWalked;
    doc["nextSerial"] = NumberFromText(nextSerial);
    doc["nextSerialStored"] = !o.dryRun && !serialForThisRunOnly && !serialLost;
    if (serialForThisRunOnly) doc["nextSerialNotStored"] = kSerialNotStored;
    doc["order"] = WordOf(end.settings.SerialOrder, kOrderWords);
    doc["folders"] = WordOf(end.settings.FolderLayout, kFolderWords);
    doc["companions"] = end.settings.KeepCompanions != 0;
    doc["companionFiles"] = outcome.companions;
    doc["dryRun"] = o.dryRun;
    doc["journal"] = end.journalPath;
    if (end.journalError != 0) {
      doc["journalError"] = {{"errno", end.journalError}, {"reason", platform::ErrorMessage(end.journalError)}};
    }
    doc["left"] = {{"beforeRange", outcome.left.beforeRange},
                   {"afterRange", outcome.left.afterRange},
                   {"extension", outcome.left.extension},
                   {"link", outcome.left.link},
                   {"folder", outcome.left.folder}};
    auto& fellBack = doc["fellBack"] = nlohmann::ordered_json::array();
    for (const std::string& path : outcome.fellBack) fellBack.push_back(path);
    auto& unreadable = doc["unreadable"] = nlohmann::ordered_json::array();
    for (const std::string& path : outcome.unreadable) unreadable.push_back(path);
    auto& alreadyThere = doc["already_there"] = nlohmann::ordered_json::array();
    for (const AlreadyThere& a : outcome.alreadyThere) alreadyThere.push_back({{"source", a.path}, {"twin", a.twin}});
    auto& notCompared = doc["notCompared"] = nlohmann::ordered_json::array();
    for (const RunFailure& f : outcome.notCompared) {
      notCompared.push_back({{"path", f.path}, {"errno", f.error}, {"reason", fs::ErrorText(f.error)}});
    }
    auto& failures = doc["failures"] = nlohmann::ordered_json::array();
    for (const RunFailure& f : outcome.failures) {
      failures.push_back({{"path", f.path}, {"action", f.action}, {"errno", f.error}, {"reason", fs::ErrorText(f.error)}});
    }
    if (o.dryRun) {
      auto& steps = doc["plan"] = nlohmann::ordered_json::array();
      // While a date bound is on, the date each taken file was judged by; its planned steps
      // name it by the same path as its row.
      std::unordered_map<std::string, const FileDate*> dates;
      if (end.settings.swDate0 != 0 || end.settings.swDate1 != 0) {
        for (const FileRow& row : outcome.files) {
          if (row.dated && row.fate != FileFate::Left) dates.emplace(row.path, &row.date);
        }
      }
      for (const auto& s : plan.Steps()) {
        nlohmann::ordered_json step = {{"op", fs::PlannedStepVerb(s.kind)}, {"path", s.from}};
        if (!s.to.empty()) step["to"] = s.to;
        if (const auto it = dates.find(s.from); it != dates.end() && s.kind != fs::PlannedStep::Kind::Delete) {
          step["date"] = LocalDateText(*it->second);
          step["dateSource"] = DateSourceName(KindOfDate(*it->second));
        }
        steps.push_back(std::move(step));
      }
    }
    PrintJson(doc);
  } else if (!o.quiet) {
    PrintSteps(plan);
    // A run that copies then deletes names that operation: its files were not moved.
    const std::string copiedAndDeleted =
        CopiesThenDeletes(end.settings) || outcome.copiedAndDeleted != 0
            ? ", copied and deleted " + std::to_string(outcome.copiedAndDeleted)
            : std::string();
    std::printf("taken %llu, moved %llu, copied %llu%s, renamed %llu, failed %zu, folders removed %llu, next serial %s\n",
                static_cast<unsigned long long>(outcome.taken), static_cast<unsigned long long>(outcome.moved),
                static_cast<unsigned long long>(outcome.copied), copiedAndDeleted.c_str(),
                static_cast<unsigned long long>(outcome.renamed), outcome.failures.size(),
                static_cast<unsigned long long>(outcome.foldersRemoved), nextSerial.c_str());
    if (serialForThisRunOnly) std::printf("next serial not stored: %s\n", kSerialNotStored);
    if (end.settings.SerialOrder != 0 || end.settings.FolderLayout != 0) {
      std::printf("order %s, folders %s\n", WordOf(end.settings.SerialOrder, kOrderWords),
                  WordOf(end.settings.FolderLayout, kFolderWords));
    }
    if (end.settings.KeepCompanions != 0) {
      std::printf("companions on: %llu went with their photos\n", static_cast<unsigned long long>(outcome.companions));
    }
    if (const std::string left = LeftLine(outcome.left); !left.empty()) std::printf("%s\n", left.c_str());
    if (end.settings.MoveFile != 0 && end.settings.SkipIdentical != 0) {
      std::printf("already in the destination %zu\n", outcome.alreadyThere.size());
      for (const AlreadyThere& a : outcome.alreadyThere) std::printf("  %s = %s\n", a.path.c_str(), a.twin.c_str());
    }
    // Each file that could not be read, once: a source without a twin found went as usual.
    if (!outcome.notCompared.empty()) {
      std::printf("unreadable, compared with nothing %zu (a source without a twin is taken as usual)\n",
                  outcome.notCompared.size());
    }
    for (const RunFailure& f : outcome.notCompared) {
      std::printf("  %s: %s\n", f.path.c_str(), fs::ErrorText(f.error).c_str());
    }
    if (end.stopped) {
      std::printf("stopped before the end: the files not reached are where they were (%llu of them)\n",
                  static_cast<unsigned long long>(outcome.notReached));
    }
    if (!outcome.fellBack.empty()) {
      std::printf("no capture date, judged by the earlier of creation and modification time: %zu\n",
                  outcome.fellBack.size());
      for (const std::string& path : outcome.fellBack) std::printf("  %s\n", path.c_str());
    }
    if (!outcome.unreadable.empty()) {
      std::printf("no capture date (unreadable): %zu\n", outcome.unreadable.size());
      for (const std::string& path : outcome.unreadable) std::printf("  %s\n", path.c_str());
    }
  }
  const int status = RunExitStatus(end, o);
  return status == 0 && serialLost ? kExitFailures : status;
}

// The journal named, else the newest run of this settings file not undone yet, as the
// window's undo of the last run takes it.
std::string PickJournal(const Options& o) {
  if (!o.undoJournal.empty()) return o.undoJournal;
  const RunJournals journals = JournalsFor(o.settingsPath);
  const std::string newest = NewestUndoableJournal(journals);
  if (newest.empty()) {
    throw StartError{"no run of " + o.settingsPath + " to undo: every journal of it in " + journals.folder +
                     " is undone already, or there is none"};
  }
  return newest;
}

int Undo(const Options& o) {
  const std::string path = PickJournal(o);
  fs::NativeFileSystem posix;
  fs::PlanFileSystem plan;
  fs::FileSystem& fs = o.dryRun ? static_cast<fs::FileSystem&>(plan) : posix;
  // Each planned step is printed as it is planned (the summary in JSON names none), so
  // that the plan of a large undo is not held whole.
  plan.HandStepsTo([json = o.json](const fs::PlannedStep& s) {
    if (!json) PrintStep(s);
  });
  const UndoRunResult result = UndoRun(path, fs, !o.dryRun);
  switch (result.start) {
    case UndoRunResult::Start::NotAJournal: throw StartError{path + ": not a journal"};
    case UndoRunResult::Start::UndoneAlready: throw StartError{path + ": this run was undone already"};
    case UndoRunResult::Start::InUse: throw StartError{path + ": this run is still going; undo it once it has ended"};
    case UndoRunResult::Start::BeingUndone:
      throw StartError{path + ": another undo of this run is going; it is left to that one"};
    case UndoRunResult::Start::Done: break;
  }
  const UndoOutcome& out = result.outcome;
  for (const RunFailure& f : out.left) {
    std::fprintf(stderr, "zelmor-run: %s: %s: %s\n", f.path.c_str(), f.action.c_str(),
                 UndoLeftReason(f.error).c_str());
  }
  if (out.mayBeIncomplete) {
    std::fprintf(stderr, "zelmor-run: %s: the run was cut short and its journal is of an older form: the last change "
                         "it made may be missing from it\n", path.c_str());
  }
  if (!o.dryRun && !out.left.empty()) {
    std::fprintf(stderr, "zelmor-run: %s is not marked undone, since something was left: once that is put right, "
                         "--undo %s again finishes the undo\n", path.c_str(), path.c_str());
  }
  if (result.markError != 0) {
    std::fprintf(stderr, "zelmor-run: cannot mark %s as undone: %s; it is still listed as a run to undo\n", path.c_str(),
                 platform::ErrorMessage(result.markError));
  }
  if (o.json) {
    nlohmann::ordered_json doc = {{"journal", path},
                                  {"restored", out.restored},
                                  {"copiesDeleted", out.copiesDeleted},
                                  {"foldersRemoved", out.foldersRemoved},
                                  {"foldersMade", out.foldersMade},
                                  {"temporariesRemoved", out.temporariesRemoved},
                                  {"marked", result.marked},
                                  {"mayBeIncomplete", out.mayBeIncomplete}};
    auto& left = doc["left"] = nlohmann::ordered_json::array();
    for (const RunFailure& f : out.left) {
      left.push_back({{"path", f.path}, {"action", f.action}, {"errno", f.error}, {"reason", UndoLeftReason(f.error)}});
    }
    PrintJson(doc);
  } else {
    std::printf("restored %llu, copies deleted %llu, folders removed %llu, folders made %llu, left %zu\n",
                static_cast<unsigned long long>(out.restored), static_cast<unsigned long long>(out.copiesDeleted),
                static_cast<unsigned long long>(out.foldersRemoved), static_cast<unsigned long long>(out.foldersMade),
                out.left.size());
  }
  return out.left.empty() && result.markError == 0 ? 0 : kExitFailures;
}

int ListJournalsCommand(const Options& o) {
  const RunJournals journals = JournalsFor(o.settingsPath);
  const std::string& folder = journals.folder;
  std::size_t count = 0;
  std::uint64_t total = 0;
  for (const std::string& path : ListJournals(journals)) {
    const JournalStatus status = ReadJournalStatus(path);
    JournalContents j;
    if (!status.journal || !ReadJournalIndex(path, j)) continue;
    ++count;
    total += status.size;
    std::size_t moves = 0, copies = 0, deletes = 0, made = 0, removed = 0;
    for (std::size_t i = 0; i < j.RecordCount(); ++i) {
      if (j.FailedAt(i)) continue;
      switch (j.KindOf(i)) {
        case JournalRecord::Kind::Move: ++moves; break;
        case JournalRecord::Kind::Copy: ++copies; break;
        case JournalRecord::Kind::Delete: ++deletes; break;
        case JournalRecord::Kind::MakeFolder: ++made; break;
        case JournalRecord::Kind::RemoveFolder: ++removed; break;
        case JournalRecord::Kind::Temporaries:
        case JournalRecord::Kind::Undone: break;
      }
    }
    std::printf("%s  %s  %s  moved %zu, copied %zu, sources deleted %zu, folders made %zu, removed %zu%s%s\n",
                path.substr(platform::LastSeparator(path) + 1).c_str(), j.head.started.c_str(), SizeText(status.size).c_str(),
                moves, copies, deletes, made, removed, j.complete ? "" : ", cut short", j.undone ? ", undone" : j.kept ? ", kept" : "");
  }
  std::printf("%zu journal%s, %s in %s\n", count, count == 1 ? "" : "s", SizeText(total).c_str(), folder.c_str());
  return 0;
}

int PruneJournalsCommand(const Options& o) {
  const std::string& text = *o.journalPrune;
  std::size_t keep = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), keep);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
    throw StartError{"--journal-prune: '" + text + "' is not a number of journals to keep"};
  }
  const RunJournals journals = JournalsFor(o.settingsPath);
  const std::string& folder = journals.folder;
  const PruneOutcome out = PruneJournals(journals, keep);
  for (const std::string& path : out.removed) std::printf("removed %s\n", path.c_str());
  for (const auto& [path, err] : out.failed) {
    std::fprintf(stderr, "zelmor-run: cannot remove %s: %s\n", path.c_str(), platform::ErrorMessage(err));
  }
  std::printf("removed %zu, kept %zu (%zu of them cut short) in %s\n", out.removed.size(), out.kept, out.cutShort,
              folder.c_str());
  return out.failed.empty() ? 0 : kExitFailures;
}

}  // namespace

int RunnerMain(int argc, char** argv) {
  // From the first moment: a stop asked for while the run is being prepared still counts.
  InstallStopHandlers();
  platform::RaiseOpenFileLimit();
  CLI::App app{
      "Gathers files of chosen extensions from the folders of the settings file into its\n"
      "destination folder, exactly as the main window's start button would, then stores the\n"
      "next serial number in the settings file.",
      "zelmor-run"};
  Options o;
  app.add_option("--settings", o.settingsPath,
                 "the settings file to read and update, and whose journals to use (default: Zelmor.ini in "
                 "the current folder; a missing file means the defaults)")
      ->type_name("FILE");
  app.add_option("--dest", o.dest, "destination folder, for this run only")->type_name("DIR");
  app.add_option("--folder", o.folders, "source folder, checked; repeatable; replaces the list for this run")
      ->type_name("DIR");
  app.add_option("--set", o.sets,
                 "one of the settings keys as the file spells them (MoveFile, Partition, Numbering, order, nInit, "
                 "swDate0, Date0, swDate1, Date1, DelFolder, ExtMode, ConfirmRun, VerifyCopy), for this run only; "
                 "repeatable")
      ->type_name("KEY=VALUE");
  app.add_option("--prefix", o.prefix, "serial-name prefix, for this run only")->type_name("TEXT");
  app.add_option("--ext", o.ext, "extension list such as jpg;png, for this run only")->type_name("LIST");
  app.add_option("--from", o.from, "lower date bound, inclusive, a local day (switches it on; see --date-source)")
      ->type_name("YEAR-MONTH-DAY");
  app.add_option("--to", o.to, "upper date bound, inclusive, a local day (switches it on; see --date-source)")
      ->type_name("YEAR-MONTH-DAY");
  app.add_option("--date-source", o.dateSource,
                 "which date --from and --to apply to, for this run only: created (the file's creation "
                 "time) or capture (the capture date recorded in the file: EXIF DateTimeOriginal, else "
                 "DateTimeDigitized, else a video's creation time, compared as the camera's clock with the bounds' "
                 "days; a file without one is judged by the earlier of its creation and modification time, and the "
                 "summary names it)")
      ->type_name("created|capture")
      ->check(CLI::IsMember({"created", "capture"}).description(""));
  app.add_option("--order", o.order,
                 "the order serials are given in, for this run only: walk (folder by folder, name by name) or "
                 "capture (by capture date, else the earlier of creation and modification time, across all folders)")
      ->type_name("walk|capture")
      ->check(CLI::IsMember({"walk", "capture"}).description(""));
  app.add_option("--folders", o.folderLayout,
                 "the folders of the destination, for this run only: numbered (of the files per folder), "
                 "year-month (2024/03), year-month-day (2024/03/17) or day (2024-03-17); files with no date go to "
                 "日付なし, and the files per folder split each date's folder")
      ->type_name("numbered|year-month|year-month-day|day")
      ->check(CLI::IsMember({"numbered", "year-month", "year-month-day", "day"}).description(""));
  app.add_flag("--save", o.save, "with the options above, still store the next serial number");
  app.add_flag("--verify", o.verify,
               "read every copy back from the disk once it is durable and compare it with its source "
               "before the run counts it done or deletes the source; a copy that differs is not kept and its "
               "source stays");
  app.add_flag("--companions", o.companions,
               "for this run only: a taken photo's RAW, sidecars (xmp, aae, thm) and sound memo (wav) of the "
               "same name in its folder go with it, under the same serial, into the same folder");
  app.add_flag("--skip-identical", o.skipIdentical,
               "leave a file where it is when a file of the same bytes is already anywhere in the destination, "
               "also one this run put there (found by size, then an xxh3 hash, then a byte comparison; counted "
               "as already in the destination, each with its twin; a file that cannot be read for the comparison "
               "is taken as usual)");
  app.add_flag("--dry-run", o.dryRun, "print what the run would do; change nothing");
  app.add_flag("--json", o.json,
               "print the summary and every failure as one JSON object: left counts what the walk left where it "
               "was, by reason (beforeRange, afterRange, extension, link, folder), fellBack lists the files judged "
               "by the earlier of their creation and modification time for want of a capture date, already_there "
               "the files skipped as identical; "
               "with --dry-run, while a date bound is on, each planned move or copy carries date (the local clock) "
               "and dateSource: exif (its capture date), created (its creation time) or modified (its modification "
               "time, which stood in for a capture date it lacks as the earlier of the two)");
  app.add_flag("--quiet", o.quiet, "print no progress line and no summary; failures still go to the error stream");
  app.add_option("--progress", o.progress,
                 "the progress line on the error stream: auto (on a terminal, unless --json or --quiet), "
                 "always, never")
      ->type_name("auto|always|never")
      ->check(CLI::IsMember({"auto", "always", "never"}).description(""));
  app.add_option("--undo", o.undoJournal,
                 "reverse a run: the journal named, else the newest run of the settings file not undone yet; moved "
                 "and renamed files go back when the file found is the one the run put there, copies are deleted "
                 "while unchanged and while their sources are there, folders made are removed once empty, folders "
                 "removed are made again; nothing is replaced; what is left is reported, and the journal is marked "
                 "undone only when nothing was left")
      ->expected(0, 1)
      ->type_name("[JOURNAL]");
  app.add_flag("--allow-no-undo", o.allowNoUndo,
               "run even when no journal can be made for the run (its journal folder is a file, or cannot be "
               "written): such a run cannot be undone. Without this a run that cannot be journaled is refused "
               "before it changes anything (exit status 2)");
  app.add_flag("--keep-cut", o.keepCut,
               "keep what the runs cut short did, without undoing them: their unfinished copies are "
               "removed and they are not mentioned again (--undo JOURNAL still undoes one)");
  app.add_flag("--journal-list", o.journalList,
               "list the journals with their time, size, counts and state (cut short, kept or undone), and their "
               "total size");
  app.add_option("--journal-prune", o.journalPrune,
                 "remove the journals beyond the newest KEEP, except those of runs cut short and not undone")
      ->type_name("KEEP");
  app.set_version_flag("--version", VersionText("zelmor-run"));
  // The build makes zelmor-run(1) from this list; not shown by --help.
  std::string manualPart;
  app.add_option("--manual-part", manualPart)->check(CLI::IsMember({"synopsis", "options"}))->group("");
  try {
    // Arguments as UTF-8, whatever the system's code page.
    std::vector<std::string> args = platform::CommandLineArguments(argc, argv);
    std::reverse(args.begin(), args.end());
    args.pop_back();  // the program's name
    app.parse(args);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? 0 : kExitCannotStart;
  }
  if (!manualPart.empty()) {
    std::fputs((manualPart == "synopsis" ? ManualSynopsis(app) : ManualOptions(app)).c_str(), stdout);
    return 0;
  }
  o.undo = app.count("--undo") > 0;
  try {
    if (o.journalList) return ListJournalsCommand(o);
    if (o.keepCut) return KeepCutRunsCommand(o);
    if (o.journalPrune) return PruneJournalsCommand(o);
    if (o.undo) return Undo(o);
    return Run(o);
  } catch (const StartError& e) {
    std::fprintf(stderr, "zelmor-run: cannot start: %s\n", e.message.c_str());
    return kExitCannotStart;
  }
}

}  // namespace zelmor
