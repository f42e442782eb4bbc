/*
 * Runs a program on Windows with its output and error sent to two temporary files that are read
 * whole once it has ended. The arguments are quoted into one command line, since CreateProcessW
 * takes a string and not a list. The process handle is the state the methods share: Wait closes
 * and clears it, and the destructor ends the process only if the handle is still there.
 */
#include "support/Process.h"

#include <csignal>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "engine/platform/Platform.h"
#include "engine/platform/Utf8Path.h"
#include "engine/platform/WindowsText.h"

namespace zelmor::test {

namespace {

std::string TempFile(const char* tag) {
  // Together with the process number this keeps names apart: the first Process of process 1234
  // gets zelmor-out-1234-1.txt and zelmor-err-1234-2.txt.
  static unsigned counter = 0;
  wchar_t folder[MAX_PATH + 1];
  ::GetTempPathW(MAX_PATH + 1, folder);
  return platform::Utf8(folder) + "zelmor-" + tag + "-" + std::to_string(::GetCurrentProcessId()) + "-" +
         std::to_string(++counter) + ".txt";
}

HANDLE Inheritable(const std::string& path) {
  // The TRUE makes the handle inheritable; without it the child could not write to the file.
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  return ::CreateFileW(platform::Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       &sa, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string Slurp(const std::string& path) {
  std::ifstream in(platform::PathFromUtf8(path), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// One argument quoted as the C runtime reads it back.
std::wstring Quoted(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  std::size_t slashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    // Backslashes count as escapes only before a quote, so they are held back until the next
    // character is known. One backslash before a quote becomes 1 * 2 + 1 = 3, which reads back as
    // a backslash and a literal quote; before any other character the count stays as it was.
    out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
    slashes = 0;
    out += c;
  }
  // The closing quote follows these, so a folder ending in one backslash gets two; with a single
  // one the quote would be taken as part of the argument.
  out.append(slashes * 2, L'\\');
  return out + L"\"";
}

}  // namespace

Process::Process(const std::vector<std::string>& argv, const std::string& workDir, const std::function<void()>& inChild)
    : outPath_(TempFile("out")), errPath_(TempFile("err")) {
  if (inChild) throw std::logic_error("no code runs in a Windows child before it starts");
  std::wstring line;
  for (const std::string& a : argv) line += (line.empty() ? L"" : L" ") + Quoted(platform::Wide(a));
  platform::Handle out(Inheritable(outPath_));
  platform::Handle err(Inheritable(errPath_));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = out.get();
  si.hStdError = err.get();
  PROCESS_INFORMATION pi{};
  const std::wstring dir = platform::Wide(workDir);
  // Wine now and then fails to start a process on a busy machine: the start is tried
  // again a few times before the test gives up, saying why.
  DWORD error = 0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (attempt > 0) ::Sleep(500);
    // The command line is passed as a writable buffer because CreateProcessW may change it in
    // place. Handle inheritance must be on for the two output files to reach the child.
    if (::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                         workDir.empty() ? nullptr : dir.c_str(), &si, &pi)) {
      error = 0;
      break;
    }
    error = ::GetLastError();
  }
  if (error != 0) throw std::runtime_error("CreateProcessW failed, error " + std::to_string(error));
  ::CloseHandle(pi.hThread);
  handle_ = pi.hProcess;
  pid_ = static_cast<pid_t>(pi.dwProcessId);
}

Process::~Process() {
  if (handle_ != nullptr) {
    ::TerminateProcess(handle_, 137);
    ::WaitForSingleObject(handle_, INFINITE);
    ::CloseHandle(handle_);
  }
  ::DeleteFileW(platform::Wide(outPath_).c_str());
  ::DeleteFileW(platform::Wide(errPath_).c_str());
}

// SIGINT is the user's Ctrl-C: the console delivers it by starting a thread in the process
// at the system's control routine, which calls the process's handlers; so does this. Any
// other signal ends the process at once, as SIGKILL does.
void Process::Signal(int sig) const {
  if (sig == SIGINT) {
    const auto routine = reinterpret_cast<LPTHREAD_START_ROUTINE>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernelbase.dll"), "CtrlRoutine")));
    if (routine == nullptr) throw std::runtime_error("the system's console control routine is not there");
    // The routine's address is looked up in this process and used in the other, which relies on
    // kernelbase.dll lying at the same address in both.
    platform::Handle thread(::CreateRemoteThread(handle_, nullptr, 0, routine,
                                                 reinterpret_cast<LPVOID>(static_cast<ULONG_PTR>(CTRL_C_EVENT)), 0, nullptr));
    if (!thread.valid()) throw std::runtime_error("CreateRemoteThread failed");
    return;
  }
  ::TerminateProcess(handle_, 137);
}

// A wait of zero milliseconds only asks; it neither blocks nor uses up the exit code.
bool Process::Running() const { return handle_ != nullptr && ::WaitForSingleObject(handle_, 0) == WAIT_TIMEOUT; }

ProcessResult Process::Wait() {
  ProcessResult r;
  ::WaitForSingleObject(handle_, INFINITE);
  DWORD code = 0;
  ::GetExitCodeProcess(handle_, &code);
  ::CloseHandle(handle_);
  // From here on Running answers false and the destructor has nothing to end.
  handle_ = nullptr;
  pid_ = -1;
  r.exitCode = static_cast<int>(code);
  r.out = Slurp(outPath_);
  r.err = Slurp(errPath_);
  return r;
}

ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& workDir) {
  Process p(argv, workDir);
  return p.Wait();
}

}  // namespace zelmor::test
