#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace zelmor::test {

struct ProcessResult {
  int exitCode = -1;  // the exit status, or 128 + signal
  std::string out;
  std::string err;
};

// A child process whose standard output and error go to files read at the end.
class Process {
 public:
  // `inChild` runs in the child just before the program starts (limits, signals); Linux
  // only.
  Process(const std::vector<std::string>& argv, const std::string& workDir = {},
          const std::function<void()>& inChild = {});
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }
  // On Windows SIGINT comes as the console's Ctrl-C and any other ends the process.
  void Signal(int sig) const;
  // Whether it has not ended yet; it is not reaped.
  bool Running() const;
  ProcessResult Wait();

 private:
  pid_t pid_ = -1;
  void* handle_ = nullptr;  // Windows: the process
  std::string outPath_;
  std::string errPath_;
};

ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& workDir = {});

}  // namespace zelmor::test
