#include "engine/platform/WindowsText.h"

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <vector>

#include "engine/platform/ChildProcess.h"

namespace zelmor::platform {

namespace {

// Room for a batch of requests and its answers in the pipes.
constexpr DWORD kPipeBytes = 256 * 1024;

// Handles are made inheritable only while a child is started, one start at a time, and
// the child is told to inherit just its own two: no other child holds them.
std::mutex g_startMutex;

// Every reader is in this job, which ends them when this process goes, however it goes:
// one that hangs reads no more of its pipe and would never learn that it went.
HANDLE ReadersJob() {
  static const HANDLE job = [] {
    const HANDLE made = ::CreateJobObjectW(nullptr, nullptr);
    if (made == nullptr) return made;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    ::SetInformationJobObject(made, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    return made;
  }();
  return job;
}

bool ReadHandle(HANDLE h, void* data, std::size_t size) {
  auto* at = static_cast<unsigned char*>(data);
  while (size > 0) {
    DWORD n = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    if (!::ReadFile(h, at, want, &n, nullptr) || n == 0) return false;
    at += n;
    size -= n;
  }
  return true;
}

std::size_t ReadSomeHandle(HANDLE h, void* data, std::size_t most) {
  DWORD n = 0;
  const DWORD want = static_cast<DWORD>(std::min<std::size_t>(most, 1u << 30));
  if (!::ReadFile(h, data, want, &n, nullptr)) return 0;
  return n;
}

bool WriteHandle(HANDLE h, const void* data, std::size_t size) {
  const auto* at = static_cast<const unsigned char*>(data);
  while (size > 0) {
    DWORD n = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    if (!::WriteFile(h, at, want, &n, nullptr) || n == 0) return false;
    at += n;
    size -= n;
  }
  return true;
}

}  // namespace

int ChildProcess::Start(const std::string& program, std::unique_ptr<ChildProcess>& child) {
  HANDLE childIn = nullptr;
  HANDLE toChild = nullptr;
  HANDLE fromChild = nullptr;
  HANDLE childOut = nullptr;
  if (!::CreatePipe(&childIn, &toChild, nullptr, kPipeBytes)) return LastErrno();
  if (!::CreatePipe(&fromChild, &childOut, nullptr, kPipeBytes)) {
    const int error = LastErrno();
    ::CloseHandle(childIn);
    ::CloseHandle(toChild);
    return error;
  }
  const std::wstring path = Wide(program);
  std::wstring commandLine = L"\"" + path + L"\"";
  PROCESS_INFORMATION started{};
  int error = 0;
  {
    std::lock_guard lock(g_startMutex);
    ::SetHandleInformation(childIn, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    ::SetHandleInformation(childOut, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    HANDLE inherited[] = {childIn, childOut};
    SIZE_T listSize = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
    std::vector<unsigned char> list(listSize);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list.data());
    const bool listed = ::InitializeProcThreadAttributeList(attributes, 1, 0, &listSize) &&
                        ::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                                    sizeof inherited, nullptr, nullptr);
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = childIn;
    startup.StartupInfo.hStdOutput = childOut;
    startup.StartupInfo.hStdError = nullptr;
    startup.lpAttributeList = listed ? attributes : nullptr;
    // No console window for it, started from the windows or from a console.
    const DWORD flags = CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP | (listed ? EXTENDED_STARTUPINFO_PRESENT : 0);
    if (!::CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                          &startup.StartupInfo, &started)) {
      error = LastErrno();
    }
    if (listed) ::DeleteProcThreadAttributeList(attributes);
  }
  ::CloseHandle(childIn);
  ::CloseHandle(childOut);
  if (error != 0) {
    ::CloseHandle(toChild);
    ::CloseHandle(fromChild);
    return error;
  }
  ::CloseHandle(started.hThread);
  if (const HANDLE job = ReadersJob(); job != nullptr) ::AssignProcessToJobObject(job, started.hProcess);
  child.reset(new ChildProcess());
  child->process_ = started.hProcess;
  child->toChild_ = toChild;
  child->fromChild_ = fromChild;
  return 0;
}

ChildProcess::~ChildProcess() {
  ::CloseHandle(toChild_);
  Kill();
  ::WaitForSingleObject(process_, INFINITE);
  ::CloseHandle(fromChild_);
  ::CloseHandle(process_);
}

bool ChildProcess::Write(const void* data, std::size_t size) { return WriteHandle(toChild_, data, size); }

bool ChildProcess::Read(void* data, std::size_t size) { return ReadHandle(fromChild_, data, size); }

std::size_t ChildProcess::ReadSome(void* data, std::size_t most) { return ReadSomeHandle(fromChild_, data, most); }

void ChildProcess::Kill() { ::TerminateProcess(process_, 1); }

bool TakeParentPipe(ParentPipe& pipe) {
  const HANDLE self = ::GetCurrentProcess();
  HANDLE in = nullptr;
  HANDLE out = nullptr;
  if (!::DuplicateHandle(self, ::GetStdHandle(STD_INPUT_HANDLE), self, &in, 0, FALSE, DUPLICATE_SAME_ACCESS) ||
      !::DuplicateHandle(self, ::GetStdHandle(STD_OUTPUT_HANDLE), self, &out, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
    return false;
  }
  // The C library's own standard streams now lead nowhere; they let go of the originals.
  if (std::freopen("NUL", "rb", stdin) == nullptr || std::freopen("NUL", "wb", stdout) == nullptr) return false;
  ::SetStdHandle(STD_INPUT_HANDLE, nullptr);
  ::SetStdHandle(STD_OUTPUT_HANDLE, nullptr);
  pipe.in = reinterpret_cast<std::intptr_t>(in);
  pipe.out = reinterpret_cast<std::intptr_t>(out);
  return true;
}

bool ReadPipe(const ParentPipe& pipe, void* data, std::size_t size) {
  return ReadHandle(reinterpret_cast<HANDLE>(pipe.in), data, size);
}

std::size_t ReadPipeSome(const ParentPipe& pipe, void* data, std::size_t most) {
  return ReadSomeHandle(reinterpret_cast<HANDLE>(pipe.in), data, most);
}

bool WritePipe(const ParentPipe& pipe, const void* data, std::size_t size) {
  return WriteHandle(reinterpret_cast<HANDLE>(pipe.out), data, size);
}

bool PipeHasInput(const ParentPipe& pipe) {
  DWORD waiting = 0;
  return ::PeekNamedPipe(reinterpret_cast<HANDLE>(pipe.in), nullptr, 0, nullptr, &waiting, nullptr) && waiting > 0;
}

}  // namespace zelmor::platform
