#include "engine/platform/RecordFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "engine/platform/WindowsText.h"

namespace zelmor::platform {

// Each record is written with one WriteFile: it is in the system's cache at once and
// survives the process.

namespace {

#ifdef ZELMOR_TEST_HOOKS
// In builds with tests: with ZELMOR_TEST_RECORDS_FIT=N in the environment, the disk of
// every record file of the process is full once N records are written, and each write
// after them fails as WriteFile fails on a full disk.
bool DiskFullForTests() {
  static const long long fit = [] {
    const char* text = std::getenv("ZELMOR_TEST_RECORDS_FIT");
    return text == nullptr || *text == '\0' ? -1 : std::atoll(text);
  }();
  static std::atomic<long long> written{0};
  if (fit < 0) return false;
  if (written.fetch_add(1) < fit) return false;
  ::SetLastError(ERROR_DISK_FULL);
  return true;
}
#else
constexpr bool DiskFullForTests() { return false; }
#endif

}  // namespace

int RecordFile::Create(const std::string& path) {
  HANDLE h = ::CreateFileW(LongPath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastErrno();
  handle_ = reinterpret_cast<std::intptr_t>(h);
  return 0;
}

bool RecordFile::MapChunkAt(std::int64_t) { return false; }

int RecordFile::Append(std::string_view text) {
  if (handle_ < 0) return error_ != 0 ? error_ : EBADF;
  // After a failed append nothing more is written: a record past a missing one would
  // make the journal claim what it cannot.
  if (error_ != 0) return error_;
  HANDLE h = reinterpret_cast<HANDLE>(handle_);
  if (DiskFullForTests()) {
    Fail(LastErrno());
    return error_;
  }
  while (!text.empty()) {
    DWORD n = 0;
    if (!::WriteFile(h, text.data(), static_cast<DWORD>(std::min<std::size_t>(text.size(), 1u << 30)), &n, nullptr)) {
      Fail(LastErrno());
      return error_;
    }
    text.remove_prefix(n);
    end_ += n;
  }
  return 0;
}

bool RecordFileInUse(const std::string& path) {
  // The writer holds the file open for writing and shares only reading and deleting: an
  // open that will not share writing fails while it does.
  HANDLE h = ::CreateFileW(LongPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_SHARING_VIOLATION;
  ::CloseHandle(h);
  return false;
}

int RecordFileHold::Take(const std::string& path) {
  HANDLE h = ::CreateFileW(LongPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastErrno();
  // A byte far past any record, so that a hold never meets a write.
  OVERLAPPED at{};
  at.Offset = 0xffffff00u;
  at.OffsetHigh = 0x7fffffffu;
  if (!::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    const DWORD error = ::GetLastError();
    ::CloseHandle(h);
    return error == ERROR_LOCK_VIOLATION || error == ERROR_SHARING_VIOLATION ? EBUSY : ErrnoFrom(error);
  }
  handle_ = reinterpret_cast<std::intptr_t>(h);
  return 0;
}

RecordFileHold::~RecordFileHold() {
  if (handle_ >= 0) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

void RecordFile::Sync() {
  if (handle_ >= 0 && !::FlushFileBuffers(reinterpret_cast<HANDLE>(handle_))) Fail(LastErrno());
}

void RecordFile::Close() {
  if (handle_ < 0) return;
  Sync();
  ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = -1;
}

}  // namespace zelmor::platform
