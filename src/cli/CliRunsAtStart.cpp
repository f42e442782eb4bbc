/*
 * Reports earlier runs as the start finds them and moves the stored next serial past theirs. The
 * serial is loaded from the settings file for a first value, then changed through
 * `StoreNextSerial`, which the runner also calls after its own run. The answers about cut runs
 * leave their trace in `decided` and `failed`, which the --keep-cut command reads afterwards.
 */
#include "cli/CliRunsAtStart.h"

#include <cstdio>

#include "cli/StartError.h"
#include "engine/Settings.h"
#include "engine/platform/Platform.h"
#include "settings/FormValues.h"
#include "settings/SettingsFile.h"

namespace zelmor {

int StoreNextSerial(const std::string& path, const std::function<std::int32_t(std::int32_t)>& change,
                    std::int32_t& stored) {
  std::string keptAs;
  const int err = ChangeStoredSerial(path, change, stored, &keptAs);
  // Said before the result is returned, so the kept copy is named even when the store itself
  // failed.
  if (!keptAs.empty()) {
    std::fprintf(stderr, "zelmor-run: %s held bytes that are not text in the system's code page; the file as it was "
                         "is kept as %s\n", path.c_str(), keptAs.c_str());
  }
  return err;
}

std::int32_t CliRunsAtStart::StoredSerial() {
  Settings settings;
  FormValues values;
  LoadSettings(settingsPath_, settings, values);
  return NumberFromText(values.nextSerial);
}

// True means the serial is stored. A failed store throws for a cut run, which ends the start with
// exit status 2, but returns false for a run that ended.
bool CliRunsAtStart::StoreSerialAfter(const CutRun& run, bool ended) {
  // Another run or window may store its serial meanwhile: the serial after the cut run's
  // is taken from what is stored when the file is locked.
  std::int32_t next = StoredSerial();
  if (const int err = StoreNextSerial(settingsPath_, [&run](std::int32_t now) { return SerialAfterCutRun(run, now); },
                                      next)) {
    const std::string message = "cannot store the next serial " + std::to_string(next) + " after the run started " +
                                run.started + " UTC in " + settingsPath_ + ": " + platform::ErrorMessage(err);
    if (!ended) throw StartError{message};
    // The settings file cannot be written now: this run cannot store its serial either,
    // and says so at its end; the mark waits for a save that works.
    std::fprintf(stderr, "zelmor-run: %s\n", message.c_str());
    return false;
  }
  if (ended) {
    std::fprintf(stderr, "zelmor-run: the run started %s UTC ended, but was stopped before its next serial was stored in %s\n",
                 run.started.c_str(), settingsPath_.c_str());
  }
  std::fprintf(stderr, "zelmor-run: the next serial goes on after that run's: %d\n", next);
  return true;
}

// Only reported: `failed` is left alone, so this does not change the exit status of --keep-cut.
void CliRunsAtStart::MarkFailed(const CutRun& run, int error) {
  std::fprintf(stderr, "zelmor-run: cannot mark %s: %s\n", run.journal.c_str(), platform::ErrorMessage(error));
}

CutRunChoice CliRunsAtStart::Decide(const CutRun& run) {
  // Counted before the choice, so runs being kept count too: at 0, --keep-cut says that no run was
  // cut short.
  ++decided;
  if (keep_) return CutRunChoice::Keep;
  std::fprintf(stderr,
               "zelmor-run: the run started %s UTC was cut short: moved %llu, copied %llu, sources deleted %llu, into "
               "%s; --undo %s undoes it, --keep-cut keeps it\n",
               run.started.c_str(), static_cast<unsigned long long>(run.moved),
               static_cast<unsigned long long>(run.copied), static_cast<unsigned long long>(run.deleted),
               run.destination.c_str(), run.journal.c_str());
  return CutRunChoice::Leave;
}

void CliRunsAtStart::Kept(const CutRun& run, int error) {
  if (error != 0) {
    std::fprintf(stderr, "zelmor-run: cannot mark %s as kept: %s\n", run.journal.c_str(), platform::ErrorMessage(error));
    // Makes --keep-cut exit with status 1; a later success does not clear it.
    failed = true;
  } else {
    std::printf("kept %s (started %s UTC)\n", run.journal.c_str(), run.started.c_str());
  }
}

}  // namespace zelmor
