#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/FileTime.h"

// Windows only: what the Windows layers share. Names are UTF-16 inside them and UTF-8
// above them.
namespace zelmor::platform {

std::wstring Wide(std::string_view utf8);
std::string Utf8(std::wstring_view wide);
// A path for the wide file functions: absolute, "." and ".." resolved, "/" made "\",
// with the "\\?\" prefix that lifts the limit of 260 characters and makes the system
// take every name as it is written: "a.jpg." is not "a.jpg", and "CON.jpg" is a file.
// The root of a drive or share keeps its separator ("\\?\C:\").
std::wstring LongPath(std::wstring_view path);
std::wstring LongPath(const std::string& utf8);
// `relative` appended to `base`, a path in "\\?\" form, part by part: "." and ".."
// resolved, never above the root, and every other part kept as it is.
std::wstring AppendLongPath(std::wstring_view base, std::wstring_view relative);
// Whether a path names its place without a folder to start from: "C:\x", "\\server\x",
// "\x", and a drive alone or with a relative path ("Y:", "Y:x"), which leads to that
// drive's current folder, never to a name "Y:" in another folder.
bool StandsAlone(std::string_view path);
// Whether a file name is one that Windows gives to a device outside the "\\?\" form
// ("CON", "nul.jpg", "COM1.txt", "CONIN$"): a file may have it, but most programs
// cannot open it.
bool IsDeviceName(std::wstring_view name);
// Where an open file or folder is, as the system finds it (a link or junction on the way
// resolved), in "\\?\" form: by its drive letter, else by its volume's name where the
// volume has no letter. Empty when the system cannot say; GetLastError tells why.
std::wstring FinalPath(HANDLE h);
// The path without its "\\?\" prefix, as people write it.
std::wstring ShortForm(std::wstring_view path);
// A Windows error as the errno value the layers report.
int ErrnoFrom(DWORD error);
inline int LastErrno() { return ErrnoFrom(::GetLastError()); }
FileTime FromFileTime(std::int64_t ticks);  // 100 ns since 1601
inline FileTime FromFileTime(const FILETIME& t) {
  return FromFileTime(static_cast<std::int64_t>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime));
}
// Whether a reparse point is a link to somewhere else (symbolic link, junction), which
// is never followed, rather than a file kept differently (deduplicated, compressed).
inline bool IsNameSurrogate(DWORD attributes, DWORD tag) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(tag);
}

// Closes a handle when it goes out of scope.
class Handle {
 public:
  explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { Reset(); }
  void Reset(HANDLE h = INVALID_HANDLE_VALUE) {
    if (h_ != INVALID_HANDLE_VALUE && h_ != nullptr) ::CloseHandle(h_);
    h_ = h;
  }
  HANDLE get() const { return h_; }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  HANDLE release() {
    HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return h;
  }

 private:
  HANDLE h_;
};

}  // namespace zelmor::platform
