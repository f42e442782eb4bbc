#pragma once

#include <array>
#include <optional>
#include <string>

#include "engine/FileTime.h"
#include "engine/RunParameters.h"
#include "engine/Settings.h"
#include "engine/fs/FileSystem.h"

namespace zelmor {

// The nine texts of the main window that a run is prepared from.
struct RunTexts {
  std::string prefix;       // Edit3
  std::string destination;  // Edit2
  std::string extList;      // Edit7
  std::array<std::string, 3> from;  // Edit8..Edit10: year, month, day
  std::array<std::string, 3> to;    // Edit11..Edit13
};

enum class PrepareResult {
  Ready,
  DestinationNotFolder,
  LowerDateInvalid,
  UpperDateInvalid,
  ModeInvalid,
};

// Whether `path` names an existing folder (a link to a folder counts).
bool IsDirectory(const std::string& path);

// The instant at which a local calendar day begins (endOfDay false) or its last
// millisecond begins (true), with the time-zone rules in force on that day.
// None when year, month and day form no calendar date.
std::optional<FileTime> LocalDayToUtc(std::int32_t year, std::int32_t month, std::int32_t day,
                                      bool endOfDay);

// Fills `params` for a run from the settings and the window's texts. Makes the
// destination's first numbered sub-folder through `fs`. Ready: the run may start.
PrepareResult PrepareRun(const Settings& settings, const RunTexts& texts, RunParameters& params,
                         fs::FileSystem& fs);

// The message for a refusal, in the words of the command line.
const char* PrepareResultText(PrepareResult result);

}  // namespace zelmor
