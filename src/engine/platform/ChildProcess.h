#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace zelmor::platform {

// A program of ours started with a two-way pipe on its standard input and output, in its
// own process group (a Ctrl-C meant for the run does not reach it) and with no window.
// It goes when this object goes: killed if it has not ended, then reaped.
class ChildProcess {
 public:
  // 0, or why `program` could not be started.
  static int Start(const std::string& program, std::unique_ptr<ChildProcess>& child);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Whole `size` bytes, or false: the child is gone (or was killed) and the pipe broke.
  bool Write(const void* data, std::size_t size);
  bool Read(void* data, std::size_t size);
  // What the child has written, up to `most` bytes, once there is any: 0 when the child
  // is gone (or was killed) and the pipe broke.
  std::size_t ReadSome(void* data, std::size_t most);
  // Ends the child at once. Safe from another thread while this one is in Read or Write,
  // which then return false; the process is reaped only by the destructor, so its id is
  // never another's.
  void Kill();

 private:
  ChildProcess() = default;
#ifdef _WIN32
  void* process_ = nullptr;
  void* toChild_ = nullptr;
  void* fromChild_ = nullptr;
#else
  int pid_ = -1;
  int pipe_ = -1;  // one end of a socket pair: requests out, answers in
#endif
};

// The child's side: its standard input and output, taken for the exchange with the
// program that started it. What the process might print on its standard output from here
// on goes nowhere, so that it cannot garble the exchange.
struct ParentPipe {
  std::intptr_t in = -1;
  std::intptr_t out = -1;
};
bool TakeParentPipe(ParentPipe& pipe);
// Whole `size` bytes, or false at the end of the pipe (the parent went) or on an error.
bool ReadPipe(const ParentPipe& pipe, void* data, std::size_t size);
// What the parent has written, up to `most` bytes, once there is any: 0 at the end of the
// pipe or on an error.
std::size_t ReadPipeSome(const ParentPipe& pipe, void* data, std::size_t most);
bool WritePipe(const ParentPipe& pipe, const void* data, std::size_t size);
// Whether the parent has written more that waits to be read.
bool PipeHasInput(const ParentPipe& pipe);

}  // namespace zelmor::platform
