#pragma once

#include <cstdint>
#include <string>

#include "engine/PrepareRun.h"
#include "engine/RunOutcome.h"
#include "engine/Settings.h"

namespace zelmor {

// What the windows learn when a run has ended: what it did, whether it was stopped, the
// next serial, what it was asked to do, and where its journal is.
struct RunEnd {
  RunOutcome outcome;
  bool stopped = false;
  std::int32_t nextSerial = 0;
  Settings settings;
  RunTexts texts;
  std::string journalPath;  // empty when no journal was kept
  int journalError = 0;     // why the journal could not be written in full, or 0

  // A run that needs a word to the user: a file failed, nothing was taken, it was
  // stopped, its journal failed, files without a capture date were judged by their file times, files whose metadata
  // could not be read at all, or
  // files were left as the destination held them already (or could not be compared). A run
  // in which every file was judged as asked and every taken file was handled needs none.
  bool NeedsReport() const {
    return stopped || journalError != 0 || outcome.taken == 0 || !outcome.failures.empty() || !outcome.fellBack.empty() ||
           !outcome.unreadable.empty() || !outcome.alreadyThere.empty() || !outcome.notCompared.empty();
  }
};

// The progress window's last status text: plain completion only after a run in which
// every taken file was handled.
std::string CompletionStatus(const RunEnd& end);

}  // namespace zelmor
