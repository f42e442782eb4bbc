#include "engine/platform/WindowsText.h"

#include <algorithm>
#include <cerrno>
#include <vector>

namespace zelmor::platform {

std::wstring Wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string Utf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
  return out;
}

namespace {

constexpr std::wstring_view kLongPrefix = L"\\\\?\\";
constexpr std::wstring_view kLongUncPrefix = L"\\\\?\\UNC\\";

}  // namespace

namespace {

bool IsSlash(wchar_t c) { return c == L'\\' || c == L'/'; }
bool IsDriveLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// The length of the root of an absolute path in "\\?\" form: "\\?\C:\" or
// "\\?\UNC\server\share\" or "\\?\Volume{...}\"; 0 when it has none of these.
std::size_t LongRootLength(std::wstring_view path) {
  if (path.substr(0, kLongUncPrefix.size()) == kLongUncPrefix) {
    std::size_t at = kLongUncPrefix.size();
    for (int part = 0; part < 2 && at < path.size(); ++part) {
      const std::size_t slash = path.find(L'\\', at);
      at = slash == std::wstring_view::npos ? path.size() : slash + 1;
    }
    return at;
  }
  if (path.substr(0, kLongPrefix.size()) == kLongPrefix && path.size() >= kLongPrefix.size() + 2 &&
      IsDriveLetter(path[kLongPrefix.size()]) && path[kLongPrefix.size() + 1] == L':') {
    return std::min(path.size(), kLongPrefix.size() + 3);
  }
  // A volume without a drive letter, named as the system names it: "\\?\Volume{...}\".
  if (path.substr(0, kLongPrefix.size()) == kLongPrefix && path.substr(kLongPrefix.size(), 7) == L"Volume{") {
    const std::size_t slash = path.find(L'\\', kLongPrefix.size());
    return slash == std::wstring_view::npos ? path.size() : slash + 1;
  }
  return 0;
}

// The system's current folder, or that of one drive ("C:"), in "\\?\" form.
std::wstring CurrentFolderOf(const wchar_t* drive) {
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    // Of a drive alone, GetFullPathNameW gives nothing but that drive's current folder,
    // which has no name of the user's in it to change.
    const DWORD n = drive == nullptr ? ::GetCurrentDirectoryW(static_cast<DWORD>(full.size()), full.data())
                                     : ::GetFullPathNameW(drive, static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0) return {};
    if (n < full.size()) {
      full.resize(n);
      break;
    }
    full.resize(n + 1);
  }
  if (full.substr(0, kLongPrefix.size()) == kLongPrefix) return full;
  if (full.size() >= 2 && IsSlash(full[0]) && IsSlash(full[1])) return std::wstring(kLongUncPrefix) + full.substr(2);
  return std::wstring(kLongPrefix) + full;
}

}  // namespace

std::wstring AppendLongPath(std::wstring_view base, std::wstring_view relative) {
  std::wstring out(base);
  const std::size_t root = LongRootLength(out);
  // Parts are appended as they are written: only "." and ".." and empty parts (doubled
  // separators) are resolved; a part that ends in a dot or a space, or that is the name
  // of a device, stays a name.
  std::size_t at = 0;
  while (at <= relative.size()) {
    std::size_t end = at;
    while (end < relative.size() && !IsSlash(relative[end])) ++end;
    const std::wstring_view part = relative.substr(at, end - at);
    if (part == L"..") {
      while (out.size() > root && out.back() == L'\\') out.pop_back();
      const std::size_t slash = out.find_last_of(L'\\');
      if (out.size() > root && slash != std::wstring::npos) out.resize(std::max(slash + 1, root));
    } else if (!part.empty() && part != L".") {
      if (!out.empty() && out.back() != L'\\') out += L'\\';
      out += part;
    }
    at = end + 1;
  }
  // A root keeps its separator ("\\?\C:\" is the folder, "\\?\C:" the volume); any other
  // folder is written without one.
  while (out.size() > std::max<std::size_t>(root, 1) && out.back() == L'\\') out.pop_back();
  return out;
}

std::wstring LongPath(std::wstring_view path) {
  if (path.substr(0, kLongPrefix.size()) == kLongPrefix) return std::wstring(path);
  // "\\.\" names a device and is the system's own.
  if (path.size() >= 4 && IsSlash(path[0]) && IsSlash(path[1]) && path[2] == L'.' && IsSlash(path[3])) {
    return std::wstring(path);
  }
  // The path is never passed through GetFullPathNameW whole: it would cut the dots and
  // spaces that end a name and turn names such as "CON" or "nul.jpg" into devices.
  if (path.size() >= 2 && IsSlash(path[0]) && IsSlash(path[1])) {
    // "\\server\share\rest"
    std::size_t at = 2;
    for (int part = 0; part < 2; ++part) {
      while (at < path.size() && !IsSlash(path[at])) ++at;
      if (part == 0 && at < path.size()) ++at;
    }
    std::wstring root = std::wstring(kLongUncPrefix) + std::wstring(path.substr(2, at - 2));
    for (wchar_t& c : root) {
      if (c == L'/') c = L'\\';
    }
    return AppendLongPath(root + L'\\', at < path.size() ? path.substr(at + 1) : std::wstring_view());
  }
  if (path.size() >= 2 && IsDriveLetter(path[0]) && path[1] == L':') {
    const std::wstring drive(path.substr(0, 2));
    if (path.size() >= 3 && IsSlash(path[2])) {
      return AppendLongPath(std::wstring(kLongPrefix) + drive + L'\\', path.substr(3));
    }
    // "C:photos": relative to the current folder of that drive.
    const std::wstring current = CurrentFolderOf(drive.c_str());
    return AppendLongPath(current.empty() ? std::wstring(kLongPrefix) + drive + L'\\' : current, path.substr(2));
  }
  const std::wstring current = CurrentFolderOf(nullptr);
  if (!path.empty() && IsSlash(path[0])) {
    // "\photos": the root of the current folder's drive or share.
    return AppendLongPath(current.substr(0, LongRootLength(current)), path.substr(1));
  }
  return AppendLongPath(current, path);
}

std::wstring LongPath(const std::string& utf8) { return LongPath(Wide(utf8)); }

bool StandsAlone(std::string_view path) {
  if (path.size() >= 2 && IsDriveLetter(static_cast<wchar_t>(path[0])) && path[1] == ':') return true;
  return !path.empty() && (path[0] == '\\' || path[0] == '/');
}

bool IsDeviceName(std::wstring_view name) {
  // The part before the first dot, without the spaces that end it, decides.
  std::wstring_view base = name.substr(0, name.find(L'.'));
  while (!base.empty() && base.back() == L' ') base.remove_suffix(1);
  const auto is = [&](std::wstring_view device) {
    return ::CompareStringOrdinal(base.data(), static_cast<int>(base.size()), device.data(),
                                  static_cast<int>(device.size()), TRUE) == CSTR_EQUAL;
  };
  if (is(L"CON") || is(L"PRN") || is(L"AUX") || is(L"NUL") || is(L"CONIN$") || is(L"CONOUT$")) return true;
  if (base.size() != 4) return false;
  const std::wstring_view head = base.substr(0, 3);
  const bool port = ::CompareStringOrdinal(head.data(), 3, L"COM", 3, TRUE) == CSTR_EQUAL ||
                    ::CompareStringOrdinal(head.data(), 3, L"LPT", 3, TRUE) == CSTR_EQUAL;
  // COM0 to COM9 and LPT0 to LPT9, and with the superscript digits 1, 2 and 3.
  const wchar_t digit = base[3];
  return port && ((digit >= L'0' && digit <= L'9') || digit == L'\u00b9' || digit == L'\u00b2' || digit == L'\u00b3');
}

std::wstring FinalPath(HANDLE h) {
  for (const DWORD volume : {DWORD{VOLUME_NAME_DOS}, DWORD{VOLUME_NAME_GUID}}) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
      const DWORD n = ::GetFinalPathNameByHandleW(h, path.data(), static_cast<DWORD>(path.size()),
                                                  FILE_NAME_NORMALIZED | volume);
      if (n == 0) break;
      if (n < path.size()) {
        path.resize(n);
        return path;
      }
      path.resize(n);
    }
  }
  return {};
}

std::wstring ShortForm(std::wstring_view path) {
  if (path.substr(0, kLongUncPrefix.size()) == kLongUncPrefix) return L"\\\\" + std::wstring(path.substr(kLongUncPrefix.size()));
  if (path.substr(0, kLongPrefix.size()) == kLongPrefix) return std::wstring(path.substr(kLongPrefix.size()));
  return std::wstring(path);
}

int ErrnoFrom(DWORD error) {
  switch (error) {
    case ERROR_SUCCESS: return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_NO_MORE_FILES:
      return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
      return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_BUSY:
      return EBUSY;
    case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
    case ERROR_NOT_SAME_DEVICE: return EXDEV;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BUFFER_OVERFLOW:
      return ENAMETOOLONG;
    case ERROR_DIRECTORY: return ENOTDIR;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    case ERROR_WRITE_PROTECT: return EROFS;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
      return ENOTSUP;
    case ERROR_CANT_RESOLVE_FILENAME: return ELOOP;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    default: return EIO;
  }
}

FileTime FromFileTime(std::int64_t ticks) {
  constexpr std::int64_t kTicksPerSecond = 10'000'000;
  constexpr std::int64_t kUnixEpochSeconds = 11'644'473'600;  // 1601-01-01 to 1970-01-01
  std::int64_t sec = ticks / kTicksPerSecond;
  std::int64_t rest = ticks % kTicksPerSecond;
  if (rest < 0) {
    rest += kTicksPerSecond;
    --sec;
  }
  return FileTime{sec - kUnixEpochSeconds, static_cast<std::int32_t>(rest * 100)};
}

}  // namespace zelmor::platform
