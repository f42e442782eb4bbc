#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "engine/FileTime.h"

// The few services of the operating system that the code below the windows needs beside
// the file-system layer of a run: paths, the settings file, the journals, the user's
// folders. Paths are UTF-8 byte strings on every system; every function returns 0 or an
// errno value unless it says otherwise.
namespace zelmor::platform {

#ifdef _WIN32
inline constexpr char kSeparator = '\\';
#else
inline constexpr char kSeparator = '/';
#endif

// "/" everywhere; "\" too on Windows, where both separate.
constexpr bool IsSeparator(char c) {
#ifdef _WIN32
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}
// "/x" on Linux; "C:\x", "\\server\share\x" and "\x" on Windows.
bool IsAbsolutePath(std::string_view path);
// Whether a text may stand inside one file name: it has no separator and no character
// that the system's names refuse ("\0"; on Windows also <>:"|?* and control characters,
// where ":" would name a stream of another file).
bool FitsInName(std::string_view text);
// The position of the last separator, or npos.
std::size_t LastSeparator(std::string_view path);
// `name` inside `folder`: one separator between them; a name that is an absolute path
// stands alone, and so does any name beside an empty folder.
std::string JoinPath(std::string_view folder, std::string_view name);
// The same path with every separator made the system's own.
std::string NativeSeparators(std::string path);

// Whether two names or paths are the same text to the system's file names: exact on
// Linux; on Windows without regard to case, by the file system's Unicode rules.
bool SameNameText(std::string_view a, std::string_view b);

// Whether the file system of `folder` takes names that differ only in the case of their
// letters for one name: on Windows every folder but one marked case-sensitive; on Linux
// FAT and exFAT, folders with case folding on, and FUSE mounts and network shares that
// find a name of theirs in another case. A folder that cannot be looked at answers as the
// system's usual file system does.
bool NamesIgnoreCase(const std::string& folder);
// A name or path in the one case in which such a file system compares names.
std::string FoldedCase(std::string_view text);

// The process's current folder.
std::string CurrentFolder();
// Makes `path` the process's current folder.
int MakeCurrentFolder(const std::string& path);
// `path` made absolute against the current folder, without "." parts. Linux keeps ".."
// parts, which the system resolves from where a link on the way leads; Windows resolves
// them from the text, as its own path rules do.
std::string AbsolutePath(const std::string& path);
// Whether two paths lead to the same folder (a link on the way counts).
bool SameFolder(const std::string& a, const std::string& b);
// Whether `path` names a folder; a link to a folder counts.
bool IsFolder(const std::string& path);

// What a name leads to, without following a link.
struct FileFacts {
  bool regularFile = false;
  bool folder = false;
  bool link = false;  // a symbolic link; on Windows any reparse point
  std::int64_t size = -1;
  FileTime modified;
};
int LookAt(const std::string& path, FileFacts& facts);

// Makes one folder; with ownerOnly nobody else may read it (journals name the user's
// files). EEXIST when the name is taken.
int MakeFolder(const std::string& path, bool ownerOnly);
int RemoveFile(const std::string& path);
// The names in a folder, "." and ".." left out, in no particular order.
int ListNames(const std::string& folder, std::vector<std::string>& names);

int ReadWholeFile(const std::string& path, std::string& data);
// Up to `size` bytes of a file from `offset` on, fewer where it ends before (none at or
// past its end), so that a large file is read a part at a time.
int ReadFilePart(const std::string& path, std::uint64_t offset, std::size_t size, std::string& data);
// The first `headSize` bytes and the last `tailSize` bytes (fewer for a smaller file)
// of a regular file that is not a link, and its size.
int ReadFileEnds(const std::string& path, std::size_t headSize, std::size_t tailSize, std::string& head,
                 std::string& tail, std::uint64_t& size);
// Replaces the file with `data` in one step: written to a temporary file beside it,
// made durable, then renamed over it, so a crash leaves the old file or the new one.
// An existing file keeps its permissions. Where `path` is a link, the file it leads to is
// replaced and the link stays.
int ReplaceWholeFile(const std::string& path, std::string_view data);
// Removes the temporary files that replacements of the file at `path` left beside it when
// their program was stopped (killed, its machine down) before the rename: files named as
// ReplaceWholeFile names its temporaries ("NAME.saving-TOKEN.tmp") that no program is
// writing. Nothing else goes. Returns how many went.
int RemoveUnfinishedReplacements(const std::string& path);
inline constexpr const char* kSavingInfix = ".saving-";
inline constexpr const char* kSavingSuffix = ".tmp";
// Whether `name` is that of a temporary of ReplaceWholeFile for the file named `stem`
// followed by kSavingInfix: a token of letters, digits and "-" after it, then kSavingSuffix.
inline bool IsTemporaryName(std::string_view name, std::string_view stem) {
  const std::string_view suffix = kSavingSuffix;
  if (name.size() <= stem.size() + suffix.size() || name.substr(0, stem.size()) != stem ||
      name.substr(name.size() - suffix.size()) != suffix) {
    return false;
  }
  for (const char c : name.substr(stem.size(), name.size() - stem.size() - suffix.size())) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-')) return false;
  }
  return true;
}
// The settings file's bytes as UTF-8 text, and the bytes to write for a text. Linux keeps
// the bytes as they are. Windows reads a file that starts with a UTF-8 byte-order mark
// and is valid UTF-8 as UTF-8; any other that is valid UTF-8 and holds characters beyond
// ASCII as UTF-8 too (a Shift-JIS or other code-page text is almost never valid UTF-8,
// while a UTF-8 text may happen to decode in the code page, as other characters); any
// other in the ANSI code page (older files were written in it). It writes in the ANSI
// code page when every character fits it, else UTF-8 with the mark: no text is ever
// changed or dropped on the way. `lossy` says that some bytes were neither, and were
// read as stand-in characters: writing the text back would lose them.
std::string SettingsTextFromBytes(std::string bytes, bool& lossy);
std::string SettingsBytesFromText(std::string text);
// Cuts the file to `keep` bytes, appends `text` and makes it durable.
int CutAndAppend(const std::string& path, std::uint64_t keep, std::string_view text);

// The instant of a local calendar time, by the time-zone rules in force on that day.
std::int64_t LocalTimeToUtc(int year, int month, int day, int hour, int minute, int second);
// The local calendar time of an instant (seconds since 1970 UTC), by the time-zone rules
// in force then. False when the system cannot say.
struct CalendarTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
bool UtcToLocalTime(std::int64_t utcSeconds, CalendarTime& local);

// An environment variable in UTF-8; false when it is not set.
bool Variable(const char* name, std::string& value);
// The home folder of the user running the process, from the account when the
// environment does not say; empty when unknown.
std::string HomeFolder();
// The folder the running program's file lies in.
std::string ProgramFolder();
bool IsTerminal(std::FILE* stream);
// Whether text written to `stream` may move the cursor and erase with ANSI escapes. A
// Windows console is asked to take them (virtual terminal processing); an older one
// that refuses shows them as text, so that false asks for plain text instead.
bool TerminalEscapes(std::FILE* stream);
// The running process's number.
std::uint64_t ProcessId();
// Lets the process hold as many open files as the system allows it: a walk keeps every
// folder of its path open, and trees can be thousands of folders deep.
void RaiseOpenFileLimit();
// How many files the process may hold open at once.
std::size_t OpenFileLimit();
// Lets the calling thread run only when the rest of the program leaves the processor
// (and, where the system can, the disk) free: work that only informs, such as counting
// a run's files, never slows the run.
void RunThisThreadInBackground();
// Whether a process with this number runs on this system now. True when the system
// cannot say (no right to ask): a caller that removes what a process left must not
// guess that it has ended.
bool ProcessRunning(std::uint64_t process);
// The program's arguments in UTF-8, its own name first.
std::vector<std::string> CommandLineArguments(int argc, char** argv);
// Calls `stop` when the user or the system asks the process to stop (Ctrl-C, a
// termination request). It may run on any thread, or in a signal handler: it may only
// store to lock-free atomics.
void CallOnStopRequest(void (*stop)());
// The system's text for an errno value.
const char* ErrorMessage(int error);

}  // namespace zelmor::platform
