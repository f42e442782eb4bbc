#pragma once

#include <array>
#include <optional>
#include <string>

#include "engine/FileTime.h"
#include "engine/RunParameters.h"
#include "engine/Settings.h"
#include "engine/fs/FileSystem.h"

namespace zelmor {

// The nine texts that a run is prepared from, as the user typed them.
struct RunTexts {
  std::string prefix;       // of serial names
  std::string destination;  // the destination folder
  std::string extList;      // the extensions to take
  std::array<std::string, 3> from;  // lower date bound: year, month, day
  std::array<std::string, 3> to;    // upper date bound
};

enum class PrepareResult {
  Ready,
  DestinationMissing,
  DestinationNotFolder,
  LowerDateInvalid,
  UpperDateInvalid,
  ModeInvalid,
  DateSourceInvalid,
  CaptureDatesNotBuilt,
  PrefixInvalid,
  SerialOrderInvalid,
  FolderLayoutInvalid,
  // The run's journal cannot be made, and without one the run could not be undone.
  JournalUnavailable,
};

// Whether `path` names an existing folder (a link to a folder counts).
bool IsDirectory(const std::string& path);

// The instant at which a local calendar day begins (endOfDay false) or its last
// millisecond begins (true), with the time-zone rules in force on that day.
// None when year, month and day form no calendar date.
std::optional<FileTime> LocalDayToUtc(std::int32_t year, std::int32_t month, std::int32_t day,
                                      bool endOfDay);

// Whether serial names may begin with `prefix`: it stays a part of one name, so that no
// file is named into another folder ("..\\esc", "../esc") or a stream of a file.
bool IsUsablePrefix(const std::string& prefix);

// Whether a run may be prepared from these settings and texts; changes nothing. Ready,
// or the first reason it may not.
PrepareResult CheckRun(const Settings& settings, const RunTexts& texts);

// Fills `params` for a run from the settings and the window's texts; makes nothing: a
// numbered sub-folder is made when its first file needs it. Ready: the run may start;
// otherwise CheckRun's answer.
PrepareResult PrepareRun(const Settings& settings, const RunTexts& texts, RunParameters& params);

// The message for a refusal, in the words of the command line.
const char* PrepareResultText(PrepareResult result);

}  // namespace zelmor
