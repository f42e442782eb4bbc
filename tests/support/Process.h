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

// A long output as a failing expectation shows it: its beginning and its end, where a
// program says last what went wrong, with how much lies between them.
inline std::string Ends(const std::string& text, std::size_t each = 2000) {
  if (text.size() <= 2 * each) return text;
  return text.substr(0, each) + "\n[... " + std::to_string(text.size() - 2 * each) + " bytes ...]\n" +
         text.substr(text.size() - each);
}

}  // namespace zelmor::test
