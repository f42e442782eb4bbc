#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>

#include "engine/RunOutcome.h"

namespace zelmor {

// What the stages of a run's walk tell of the files they decide on, gathered into the
// run's outcome: a row for each file the walk comes to, and the failures, counted where
// the progress is shown as they happen.
class WalkReport {
 public:
  // `listFiles`: the outcome keeps a row for every file; else rows are told and forgotten,
  // so that memory stays flat however many files the walk comes to.
  WalkReport(RunOutcome& outcome, RunProgress* progress, bool listFiles = true)
      : outcome_(outcome), progress_(progress), listFiles_(listFiles) {}
  WalkReport(const WalkReport&) = delete;
  WalkReport& operator=(const WalkReport&) = delete;

  RunOutcome& outcome() { return outcome_; }
  RunProgress* progress() const { return progress_; }

  // Something the run could not do, for the file or folder at `path`.
  void Fail(const std::string& path, const char* action, int error);
  // The row of the file at `path` in the run's list of files, made when it has none yet;
  // without a list, a row that the next call forgets.
  FileRow& Row(const std::string& path);

 private:
  RunOutcome& outcome_;
  RunProgress* progress_;
  // Where each file's row stands in outcome_.files, by its path.
  std::unordered_map<std::string, std::size_t> rows_;
  bool listFiles_;
  FileRow scratch_;
};

}  // namespace zelmor
