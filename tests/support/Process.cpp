/*
 * Runs a program on POSIX systems by fork and execv, with its output and error sent to two
 * temporary files that are read whole once it has ended. Files, unlike pipes, cannot fill up and
 * block the child while nobody reads. Wait collects the child and may be called once; a child not
 * waited for is killed and reaped by the destructor, which also removes the files.
 */
#include "support/Process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace zelmor::test {

namespace {

std::string TempFile() {
  const char* tmp = std::getenv("TMPDIR");
  std::string path = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zelmor-out-XXXXXX";
  const int fd = ::mkstemp(path.data());
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  ::close(fd);
  return path;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

Process::Process(const std::vector<std::string>& argv, const std::string& workDir,
                 const std::function<void()>& inChild)
    : outPath_(TempFile()), errPath_(TempFile()) {
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    const int out = ::open(outPath_.c_str(), O_WRONLY | O_TRUNC);
    const int err = ::open(errPath_.c_str(), O_WRONLY | O_TRUNC);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    // The child leaves by _exit, so that the parent's exit handlers and buffered output are not
    // run twice; 127 is also the shell's code for a program that cannot be started.
    if (!workDir.empty() && ::chdir(workDir.c_str()) != 0) ::_exit(127);
    if (inChild) inChild();
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
}

Process::~Process() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  ::unlink(outPath_.c_str());
  ::unlink(errPath_.c_str());
}

void Process::Signal(int sig) const { ::kill(pid_, sig); }

bool Process::Running() const {
  siginfo_t info {};
  // WNOWAIT leaves an ended child for Wait to collect.
  if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return false;
  return info.si_pid == 0;
}

ProcessResult Process::Wait() {
  int status = 0;
  ::waitpid(pid_, &status, 0);
  // Keeps the destructor from signalling a process number already given back.
  pid_ = -1;
  ProcessResult r;
  // A child killed by SIGKILL, signal 9, gives 137.
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = Slurp(outPath_);
  r.err = Slurp(errPath_);
  return r;
}

ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& workDir) {
  Process p(argv, workDir);
  return p.Wait();
}

}  // namespace zelmor::test
