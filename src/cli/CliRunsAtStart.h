#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "model/RunsAtStart.h"

namespace zelmor {

// Stores a next serial in the settings file, keeping everything else it holds: `change`
// gives it from the serial stored now, read under the file's lock; `stored` gets what was
// stored. 0 or an errno value. Bytes the system cannot read as text are kept first, and
// that is said.
int StoreNextSerial(const std::string& path, const std::function<std::int32_t(std::int32_t)>& change,
                    std::int32_t& stored);

// What zelmor-run does with the runs found at its start: it says each on its error
// output; a run cut short is left for --undo or --keep-cut (or kept, with --keep-cut).
class CliRunsAtStart final : public RunsAtStart {
 public:
  // `keep`: every run cut short is kept, and said so on the output.
  CliRunsAtStart(std::string settingsPath, bool keep) : settingsPath_(std::move(settingsPath)), keep_(keep) {}

  std::int32_t StoredSerial() override;
  // A serial that cannot be stored after a run cut short ends the start (StartError).
  bool StoreSerialAfter(const CutRun& run, bool ended) override;
  void MarkFailed(const CutRun& run, int error) override;
  CutRunChoice Decide(const CutRun& run) override;
  void Undo(const CutRun&) override {}
  void Kept(const CutRun& run, int error) override;

  std::size_t decided = 0;  // the runs cut short that were found
  bool failed = false;      // one could not be kept

 private:
  std::string settingsPath_;
  bool keep_;
};

}  // namespace zelmor
