#include <fcntl.h>
#include <poll.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "engine/platform/ChildProcess.h"

extern char** environ;

namespace zelmor::platform {

namespace {

// Every signal back to its default and none blocked, whatever the starting thread had.
struct SpawnAttributes {
  posix_spawnattr_t attr{};
  SpawnAttributes() {
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attr); }
};

bool ReadFd(int fd, void* data, std::size_t size) {
  auto* at = static_cast<unsigned char*>(data);
  while (size > 0) {
    const ssize_t n = ::read(fd, at, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

std::size_t ReadSomeFd(int fd, void* data, std::size_t most) {
  for (;;) {
    const ssize_t n = ::read(fd, data, most);
    if (n < 0 && errno == EINTR) continue;
    return n <= 0 ? 0 : static_cast<std::size_t>(n);
  }
}

}  // namespace

int ChildProcess::Start(const std::string& program, std::unique_ptr<ChildProcess>& child) {
  int ends[2];
  // Close-on-exec: no other child started meanwhile holds an end, which would keep the
  // pipe open after this child is gone.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return errno;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], 0);
  posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
  SpawnAttributes attributes;
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  pid_t pid = -1;
  const int error = ::posix_spawn(&pid, program.c_str(), &actions, &attributes.attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(ends[1]);
  if (error != 0) {
    ::close(ends[0]);
    return error;
  }
  child.reset(new ChildProcess());
  child->pid_ = pid;
  child->pipe_ = ends[0];
  return 0;
}

ChildProcess::~ChildProcess() {
  ::close(pipe_);
  Kill();
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

bool ChildProcess::Write(const void* data, std::size_t size) {
  const auto* at = static_cast<const unsigned char*>(data);
  while (size > 0) {
    // A child that went must not end this process with SIGPIPE.
    const ssize_t n = ::send(pipe_, at, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool ChildProcess::Read(void* data, std::size_t size) { return ReadFd(pipe_, data, size); }

std::size_t ChildProcess::ReadSome(void* data, std::size_t most) { return ReadSomeFd(pipe_, data, most); }

void ChildProcess::Kill() { ::kill(pid_, SIGKILL); }

bool TakeParentPipe(ParentPipe& pipe) {
#ifdef __linux__
  // A reader that hangs reads no more of its pipe and would never learn that the program
  // that started it went: it goes with that program (with the thread that started it).
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
  const int in = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
  const int out = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (in < 0 || out < 0 || null < 0) return false;
  if (::dup2(null, 0) < 0 || ::dup2(null, 1) < 0) return false;
  ::close(null);
  pipe.in = in;
  pipe.out = out;
  return true;
}

bool ReadPipe(const ParentPipe& pipe, void* data, std::size_t size) {
  return ReadFd(static_cast<int>(pipe.in), data, size);
}

std::size_t ReadPipeSome(const ParentPipe& pipe, void* data, std::size_t most) {
  return ReadSomeFd(static_cast<int>(pipe.in), data, most);
}

bool WritePipe(const ParentPipe& pipe, const void* data, std::size_t size) {
  const auto* at = static_cast<const unsigned char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(static_cast<int>(pipe.out), at, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool PipeHasInput(const ParentPipe& pipe) {
  pollfd waiting{static_cast<int>(pipe.in), POLLIN, 0};
  return ::poll(&waiting, 1, 0) == 1 && (waiting.revents & POLLIN) != 0;
}

}  // namespace zelmor::platform
