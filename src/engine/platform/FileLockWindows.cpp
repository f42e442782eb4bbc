#include "engine/platform/FileLock.h"

#include <windows.h>

#include <cwctype>

#include "engine/platform/WindowsText.h"

namespace zelmor::platform {

int FileLock::Take(const std::string& filePath) {
  // The mutex is named after the file's full path as the system compares it (case
  // ignored), hashed into a name of fixed length (FNV-1a, 64 bits).
  const std::wstring path = LongPath(filePath);
  std::uint64_t hash = 14695981039346656037ull;
  for (const wchar_t c : path) {
    hash ^= static_cast<std::uint64_t>(std::towupper(static_cast<wint_t>(c)));
    hash *= 1099511628211ull;
  }
  wchar_t name[64];
  ::swprintf(name, 64, L"Local\\Zelmor-file-%016llx", static_cast<unsigned long long>(hash));
  HANDLE h = ::CreateMutexW(nullptr, FALSE, name);
  if (h == nullptr) return LastErrno();
  // A holder that ended without letting go leaves it abandoned, and so held by this one.
  const DWORD waited = ::WaitForSingleObject(h, INFINITE);
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
    const int err = LastErrno();
    ::CloseHandle(h);
    return err != 0 ? err : EIO;
  }
  handle_ = reinterpret_cast<std::intptr_t>(h);
  return 0;
}

FileLock::~FileLock() {
  if (handle_ == -1) return;
  ::ReleaseMutex(reinterpret_cast<HANDLE>(handle_));
  ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

}  // namespace zelmor::platform
