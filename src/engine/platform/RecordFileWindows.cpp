#include "engine/platform/RecordFile.h"

#include <algorithm>
#include <cerrno>

#include "engine/platform/WindowsText.h"

namespace zelmor::platform {

// Each record is written with one WriteFile: it is in the system's cache at once and
// survives the process.

int RecordFile::Create(const std::string& path) {
  HANDLE h = ::CreateFileW(LongPath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastErrno();
  handle_ = reinterpret_cast<std::intptr_t>(h);
  return 0;
}

bool RecordFile::MapChunkAt(std::int64_t) { return false; }

void RecordFile::Append(std::string_view text) {
  if (handle_ < 0) return;
  HANDLE h = reinterpret_cast<HANDLE>(handle_);
  while (!text.empty()) {
    DWORD n = 0;
    if (!::WriteFile(h, text.data(), static_cast<DWORD>(std::min<std::size_t>(text.size(), 1u << 30)), &n, nullptr)) {
      Fail(LastErrno());
      return;
    }
    text.remove_prefix(n);
    end_ += n;
  }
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
