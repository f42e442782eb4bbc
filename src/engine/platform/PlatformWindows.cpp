#include "engine/platform/Platform.h"

#include "engine/platform/WindowsText.h"

#include <io.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace zelmor::platform {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

int ReadAll(HANDLE h, char* data, std::size_t size) {
  while (size > 0) {
    DWORD n = 0;
    if (!::ReadFile(h, data, static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30)), &n, nullptr)) return LastErrno();
    if (n == 0) return EIO;
    data += n;
    size -= n;
  }
  return 0;
}

int WriteAll(HANDLE h, std::string_view data) {
  while (!data.empty()) {
    DWORD n = 0;
    if (!::WriteFile(h, data.data(), static_cast<DWORD>(std::min<std::size_t>(data.size(), 1u << 30)), &n, nullptr)) {
      return LastErrno();
    }
    data.remove_prefix(n);
  }
  return 0;
}

std::int64_t SizeOf(HANDLE h) {
  LARGE_INTEGER size{};
  return ::GetFileSizeEx(h, &size) ? size.QuadPart : -1;
}

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

bool IsAbsolutePath(std::string_view path) {
  if (path.size() >= 3 && IsDriveLetter(path[0]) && path[1] == ':' && IsSeparator(path[2])) return true;
  // "\\server\share\x", "\\?\C:\x", and "\x" on the current drive.
  return !path.empty() && IsSeparator(path[0]);
}

std::size_t LastSeparator(std::string_view path) { return path.find_last_of("/\\"); }

bool FitsInName(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) {
    return IsSeparator(c) || (static_cast<unsigned char>(c) < 0x20) || std::string_view("<>:\"|?*").find(c) != std::string_view::npos;
  });
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  if (folder.empty() || IsAbsolutePath(name)) return std::string(name);
  std::string out(folder);
  if (!IsSeparator(out.back())) out += kSeparator;
  out += name;
  return out;
}

std::string NativeSeparators(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

bool SameNameText(std::string_view a, std::string_view b) {
  const std::wstring x = Wide(a), y = Wide(b);
  return ::CompareStringOrdinal(x.data(), static_cast<int>(x.size()), y.data(), static_cast<int>(y.size()), TRUE) ==
         CSTR_EQUAL;
}

bool NamesIgnoreCase(const std::string& folder) {
  // Known to mingw-w64's headers only by its class number.
  struct CaseSensitiveInfo {
    ULONG Flags;
  };
  constexpr ULONG kCaseSensitiveFolder = 0x1;  // FILE_CS_FLAG_CASE_SENSITIVE_DIR
  Handle h(::CreateFileW(LongPath(folder).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  CaseSensitiveInfo info{};
  return !(h.valid() && ::GetFileInformationByHandleEx(h.get(), FileCaseSensitiveInfo, &info, sizeof info) &&
           (info.Flags & kCaseSensitiveFolder) != 0);
}

std::string FoldedCase(std::string_view text) {
  std::wstring wide = Wide(text);
  if (wide.empty()) return std::string(text);
  // The invariant upper case is the table NTFS and FAT compare names by.
  std::wstring upper(wide.size(), L'\0');
  const int n = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.data(), static_cast<int>(wide.size()),
                                upper.data(), static_cast<int>(upper.size()), nullptr, nullptr, 0);
  if (n <= 0) return std::string(text);
  upper.resize(static_cast<std::size_t>(n));
  return Utf8(upper);
}

std::string CurrentFolder() {
  std::wstring dir(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetCurrentDirectoryW(static_cast<DWORD>(dir.size()), dir.data());
    if (n == 0) return ".";
    if (n < dir.size()) {
      dir.resize(n);
      return Utf8(ShortForm(dir));
    }
    dir.resize(n + 1);
  }
}

std::string AbsolutePath(const std::string& path) {
  if (path.empty()) return path;
  return Utf8(ShortForm(LongPath(path)));
}

namespace {

bool IdentityOf(const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
  Handle h(::CreateFileW(LongPath(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return h.valid() && ::GetFileInformationByHandle(h.get(), &info);
}

}  // namespace

bool SameFolder(const std::string& a, const std::string& b) {
  if (a == b) return true;
  BY_HANDLE_FILE_INFORMATION x{}, y{};
  return IdentityOf(a, x) && IdentityOf(b, y) && x.dwVolumeSerialNumber == y.dwVolumeSerialNumber &&
         x.nFileIndexHigh == y.nFileIndexHigh && x.nFileIndexLow == y.nFileIndexLow;
}

bool IsFolder(const std::string& path) {
  if (path.empty()) return false;
  // Through a link or junction to where it leads.
  Handle h(::CreateFileW(LongPath(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  return h.valid() && ::GetFileInformationByHandle(h.get(), &info) &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

int LookAt(const std::string& path, FileFacts& facts) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(LongPath(path).c_str(), GetFileExInfoStandard, &data)) return LastErrno();
  const bool reparse = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  facts.folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && !reparse;
  facts.link = reparse;
  facts.regularFile = (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0 && !reparse;
  facts.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
  facts.modified = FromFileTime(data.ftLastWriteTime);
  return 0;
}

int MakeFolder(const std::string& path, bool) {
  // The user's own folders (APPDATA, LOCALAPPDATA) are closed to others already, and a
  // new folder inherits their access rules.
  return ::CreateDirectoryW(LongPath(path).c_str(), nullptr) ? 0 : LastErrno();
}

int RemoveFile(const std::string& path) { return ::DeleteFileW(LongPath(path).c_str()) ? 0 : LastErrno(); }

int ListNames(const std::string& folder, std::vector<std::string>& names) {
  names.clear();
  WIN32_FIND_DATAW data{};
  std::wstring pattern = LongPath(folder);
  pattern += pattern.back() == L'\\' ? L"*" : L"\\*";
  HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data,
                                   FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) return LastErrno();
  do {
    const std::wstring_view name(data.cFileName);
    if (name != L"." && name != L"..") names.push_back(Utf8(name));
  } while (::FindNextFileW(find, &data));
  ::FindClose(find);
  return 0;
}

int ReadWholeFile(const std::string& path, std::string& data) {
  data.clear();
  Handle h(::CreateFileW(LongPath(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!h.valid()) return LastErrno();
  char buffer[65536];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(h.get(), buffer, sizeof buffer, &n, nullptr)) return LastErrno();
    if (n == 0) return 0;
    data.append(buffer, n);
  }
}

int ReadFilePart(const std::string& path, std::uint64_t offset, std::size_t size, std::string& data) {
  data.assign(size, '\0');
  Handle h(::CreateFileW(LongPath(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!h.valid()) return LastErrno();
  std::size_t done = 0;
  while (done < size) {
    OVERLAPPED at{};
    const std::uint64_t from = offset + done;
    at.Offset = static_cast<DWORD>(from & 0xffffffffu);
    at.OffsetHigh = static_cast<DWORD>(from >> 32);
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 30));
    DWORD n = 0;
    if (!::ReadFile(h.get(), data.data() + done, want, &n, &at)) {
      if (::GetLastError() == ERROR_HANDLE_EOF) break;
      return LastErrno();
    }
    if (n == 0) break;
    done += n;
  }
  data.resize(done);
  return 0;
}

int ReadFileEnds(const std::string& path, std::size_t headSize, std::size_t tailSize, std::string& head,
                 std::string& tail, std::uint64_t& size) {
  Handle h(::CreateFileW(LongPath(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h.valid()) return LastErrno();
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h.get(), &info)) return LastErrno();
  if ((info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) return EINVAL;
  const std::int64_t length = SizeOf(h.get());
  if (length < 0) return LastErrno();
  size = static_cast<std::uint64_t>(length);
  head.assign(std::min<std::uint64_t>(headSize, size), '\0');
  tail.assign(std::min<std::uint64_t>(tailSize, size), '\0');
  if (const int err = ReadAll(h.get(), head.data(), head.size())) return err;
  LARGE_INTEGER at{};
  at.QuadPart = static_cast<LONGLONG>(size - tail.size());
  if (!::SetFilePointerEx(h.get(), at, nullptr, FILE_BEGIN)) return LastErrno();
  return ReadAll(h.get(), tail.data(), tail.size());
}

namespace {

// The file that `path` leads to where it is a symbolic link: the file is replaced there, so
// that the link stays. A link that leads nowhere is left to be replaced by a file.
std::wstring ThroughLinks(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return path;
  Handle h(::CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h.valid()) return path;
  std::wstring final = FinalPath(h.get());
  return final.empty() ? path : final;
}

}  // namespace

int ReplaceWholeFile(const std::string& path, std::string_view data) {
  const std::wstring target = ThroughLinks(LongPath(path));
  // A folder in the file's place stays: nothing in it is the file's to replace.
  const DWORD existing = ::GetFileAttributesW(target.c_str());
  if (existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_DIRECTORY) != 0) return EISDIR;
  std::wstring temp;
  Handle h;
  for (unsigned n = 0; n < 100 && !h.valid(); ++n) {
    // Opened for no one else: a temporary that can be deleted is one a stopped
    // replacement left (RemoveUnfinishedReplacements).
    temp = target + Wide(kSavingInfix) + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(n) +
           Wide(kSavingSuffix);
    h.Reset(::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.valid() && ::GetLastError() != ERROR_FILE_EXISTS) return LastErrno();
  }
  if (!h.valid()) return EEXIST;
  int err = WriteAll(h.get(), data);
  if (err == 0 && !::FlushFileBuffers(h.get())) err = LastErrno();
  h.Reset();
  // An existing file keeps its attributes and access rules: ReplaceFileW moves them over.
  if (err == 0 && ::GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) {
    if (!::ReplaceFileW(target.c_str(), temp.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
      err = LastErrno();
    }
  } else if (err == 0 && !::MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
    err = LastErrno();
  }
  if (err != 0) ::DeleteFileW(temp.c_str());
  return err;
}

int RemoveUnfinishedReplacements(const std::string& path) {
  const std::wstring target = ThroughLinks(LongPath(path));
  const std::size_t slash = target.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return 0;
  const std::wstring folder = target.substr(0, slash + 1);
  const std::string stem = Utf8(std::wstring_view(target).substr(slash + 1)) + kSavingInfix;
  WIN32_FIND_DATAW data{};
  const std::wstring pattern = folder + Wide(stem) + L"*";
  HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return 0;
  std::vector<std::wstring> names;
  do {
    if ((data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) continue;
    if (IsTemporaryName(Utf8(data.cFileName), stem)) names.emplace_back(data.cFileName);
  } while (::FindNextFileW(find, &data));
  ::FindClose(find);
  int removed = 0;
  // A replacement still writing holds its temporary open to no one else: the deletion fails.
  for (const std::wstring& name : names) {
    if (::DeleteFileW((folder + name).c_str())) ++removed;
  }
  return removed;
}

namespace {

constexpr std::string_view kUtf8Mark = "\xef\xbb\xbf";

std::wstring FromCodePage(UINT codePage, std::string_view bytes, DWORD flags) {
  if (bytes.empty()) return {};
  const int n = ::MultiByteToWideChar(codePage, flags, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(codePage, flags, bytes.data(), static_cast<int>(bytes.size()), out.data(), n);
  return out;
}

}  // namespace

std::string SettingsTextFromBytes(std::string bytes, bool& lossy) {
  lossy = false;
  std::string_view rest = bytes;
  const bool marked = rest.substr(0, kUtf8Mark.size()) == kUtf8Mark;
  if (marked) rest.remove_prefix(kUtf8Mark.size());
  const bool beyondAscii =
      std::any_of(rest.begin(), rest.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  // Strictly: a byte that is no part of a valid character fails the whole decoding.
  if (rest.empty() || ((marked || beyondAscii) && !FromCodePage(CP_UTF8, rest, MB_ERR_INVALID_CHARS).empty())) {
    return std::string(rest);
  }
  if (!FromCodePage(CP_ACP, bytes, MB_ERR_INVALID_CHARS).empty()) return Utf8(FromCodePage(CP_ACP, bytes, 0));
  lossy = true;
  return Utf8(FromCodePage(CP_ACP, bytes, 0));
}

std::string SettingsBytesFromText(std::string text) {
  const std::wstring wide = Wide(text);
  if (wide.empty()) return text;
  // Only a text that the code page gives back unchanged, and whole (no byte that reading
  // takes for no character), is written in it.
  BOOL lossy = FALSE;
  const int n = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()), nullptr,
                                      0, nullptr, &lossy);
  if (n > 0 && !lossy) {
    std::string ansi(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()), ansi.data(), n,
                          nullptr, &lossy);
    if (!lossy && FromCodePage(CP_ACP, ansi, MB_ERR_INVALID_CHARS) == wide) return ansi;
  }
  return std::string(kUtf8Mark) + text;
}

int CutAndAppend(const std::string& path, std::uint64_t keep, std::string_view text) {
  Handle h(::CreateFileW(LongPath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, 0, nullptr));
  if (!h.valid()) return LastErrno();
  LARGE_INTEGER at{};
  at.QuadPart = static_cast<LONGLONG>(keep);
  if (!::SetFilePointerEx(h.get(), at, nullptr, FILE_BEGIN) || !::SetEndOfFile(h.get())) return LastErrno();
  if (const int err = WriteAll(h.get(), text)) return err;
  return ::FlushFileBuffers(h.get()) ? 0 : LastErrno();
}

std::int64_t LocalTimeToUtc(int year, int month, int day, int hour, int minute, int second) {
  SYSTEMTIME local{};
  local.wYear = static_cast<WORD>(year);
  local.wMonth = static_cast<WORD>(month);
  local.wDay = static_cast<WORD>(day);
  local.wHour = static_cast<WORD>(hour);
  local.wMinute = static_cast<WORD>(minute);
  local.wSecond = static_cast<WORD>(second);
  // The zone's daylight saving rules applied to that day.
  SYSTEMTIME utc{};
  FILETIME ft{};
  if (!::TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc)) utc = local;
  ::SystemTimeToFileTime(&utc, &ft);
  return FromFileTime(ft).sec;
}

bool UtcToLocalTime(std::int64_t utcSeconds, CalendarTime& local) {
  constexpr std::int64_t k1601To1970 = 11644473600;
  if (utcSeconds < -k1601To1970) return false;
  const std::uint64_t ticks = static_cast<std::uint64_t>(utcSeconds + k1601To1970) * 10000000u;
  FILETIME ft{static_cast<DWORD>(ticks & 0xffffffffu), static_cast<DWORD>(ticks >> 32)};
  SYSTEMTIME utc{};
  SYSTEMTIME here{};
  TIME_ZONE_INFORMATION rules{};
  if (!::FileTimeToSystemTime(&ft, &utc)) return false;
  // The zone's rules for that year, daylight saving time included. (The same as
  // SystemTimeToTzSpecificLocalTimeEx with the dynamic zone, which Wine 8 lacks: it stops
  // the program there.)
  if (!::GetTimeZoneInformationForYear(utc.wYear, nullptr, &rules) ||
      !::SystemTimeToTzSpecificLocalTime(&rules, &utc, &here)) {
    if (!::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &here)) return false;
  }
  local = CalendarTime{here.wYear, here.wMonth, here.wDay, here.wHour, here.wMinute, here.wSecond};
  return true;
}

bool Variable(const char* name, std::string& value) {
  const std::wstring wide = Wide(name);
  const DWORD n = ::GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
  if (n == 0) return false;
  std::wstring text(n, L'\0');
  const DWORD got = ::GetEnvironmentVariableW(wide.c_str(), text.data(), n);
  text.resize(got);
  value = Utf8(text);
  return true;
}

std::string HomeFolder() {
  std::string home;
  return Variable("USERPROFILE", home) && IsAbsolutePath(home) ? home : std::string();
}

int MakeCurrentFolder(const std::string& path) {
  return ::SetCurrentDirectoryW(Wide(path).c_str()) ? 0 : LastErrno();
}

std::string ProgramFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  const std::string file = Utf8(ShortForm(path));
  const std::size_t slash = LastSeparator(file);
  return slash == std::string::npos ? std::string() : file.substr(0, slash);
}

std::uint64_t ProcessId() { return ::GetCurrentProcessId(); }

// Handles are limited by memory alone on Windows.
void RaiseOpenFileLimit() {}
std::size_t OpenFileLimit() { return SIZE_MAX; }

void RunThisThreadInBackground() {
  // Lowers the thread's processor, disk and memory priorities together.
  ::SetThreadPriority(::GetCurrentThread(), THREAD_MODE_BACKGROUND_BEGIN);
}

bool ProcessRunning(std::uint64_t process) {
  if (process == 0 || process > 0xffffffffu) return false;
  Handle h(::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(process)));
  // No process has this number: the system refuses the number itself.
  if (!h.valid()) return ::GetLastError() != ERROR_INVALID_PARAMETER;
  // A process that has ended but is still held open by someone has signalled.
  return ::WaitForSingleObject(h.get(), 0) == WAIT_TIMEOUT;
}

bool IsTerminal(std::FILE* stream) { return ::_isatty(::_fileno(stream)) != 0; }

bool TerminalEscapes(std::FILE* stream) {
  auto* handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
  DWORD mode = 0;
  // Not a console (a pipe, a file, a terminal program's pty): the escapes pass as bytes.
  if (handle == INVALID_HANDLE_VALUE || !::GetConsoleMode(handle, &mode)) return true;
  if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) return true;
  return ::SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != FALSE;
}

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return {argv, argv + argc};
  std::vector<std::string> args;
  for (int i = 0; i < count; ++i) args.push_back(Utf8(wide[i]));
  ::LocalFree(wide);
  return args;
}

namespace {

std::atomic<void (*)()> g_stop{nullptr};

BOOL WINAPI OnConsoleEvent(DWORD) {
  if (auto stop = g_stop.load()) stop();
  return TRUE;  // handled: the run stops after the file in progress
}

}  // namespace

void CallOnStopRequest(void (*stop)()) {
  g_stop.store(stop);
  ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

const char* ErrorMessage(int error) {
  // The C runtime of Windows has texts only for the errno values below 100; the POSIX
  // values mingw-w64 numbers above them would all read "Unknown error". They get the
  // texts Linux gives them.
  switch (error) {
    case ELOOP: return "Too many levels of symbolic links";
    case ENOTSUP: return "Operation not supported";
#if EOPNOTSUPP != ENOTSUP
    case EOPNOTSUPP: return "Operation not supported";
#endif
    case EOVERFLOW: return "Value too large for defined data type";
    case ECANCELED: return "Operation canceled";
    case ETIMEDOUT: return "Connection timed out";
    default: return std::strerror(error);
  }
}

}  // namespace zelmor::platform
