/*
 * Makes a fresh folder for a test, fills it by paths relative to its root, reads it back, and
 * deletes it in the destructor. Path turns a relative path into a full one, and the other methods
 * go through it. Snapshot walks the tree into a sorted map from path to content, and Files is that
 * map without its folders. Helpers that change the tree throw on failure, so a test stops at a
 * broken setup; the clean-up ignores errors.
 */
#include "support/TempTree.h"

#ifdef _WIN32
#include "engine/platform/WindowsText.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "engine/platform/Platform.h"
#include "engine/platform/Utf8Path.h"

namespace zelmor::test {

namespace stdfs = std::filesystem;
using platform::PathFromUtf8;
using platform::Utf8FromPath;

#ifdef _WIN32
namespace {

std::atomic<unsigned> g_trees{0};

// Removes a folder and everything in it by "\\?\" paths, which, unlike the standard
// library's, reach past MAX_PATH and keep names such as "a.jpg." or "CON" as they are. A
// link or junction is removed, never what it leads to.
void RemoveTree(const std::wstring& folder) {
  WIN32_FIND_DATAW found{};
  HANDLE search = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring path = folder + L"\\" + name;
      ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        ::DeleteFileW(path.c_str());
      } else if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        ::RemoveDirectoryW(path.c_str());
      } else {
        RemoveTree(path);
      }
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
  }
  ::RemoveDirectoryW(folder.c_str());
}

}  // namespace
#endif

TempTree::TempTree(const std::string& parent) {
#ifdef _WIN32
  const std::string base = parent.empty() ? Utf8FromPath(stdfs::temp_directory_path()) : parent;
  // The counter gives each attempt another name, so a folder that is already there costs one turn;
  // a base where nothing can be made ends in the exception.
  for (int attempt = 0; root_.empty(); ++attempt) {
    const std::string name = "zelmor-test-" + std::to_string(::GetCurrentProcessId()) + "-" +
                             std::to_string(g_trees.fetch_add(1)) + "-" + std::to_string(::GetTickCount64());
    const std::string path = platform::JoinPath(base, name);
    if (platform::MakeFolder(path, false) == 0) root_ = platform::AbsolutePath(path);
    if (attempt > 100) throw std::runtime_error("cannot make a temporary folder in " + base);
  }
#else
  std::string base = parent;
  if (base.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    base = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  }
  // mkdtemp replaces the six X in place, so the pattern must be a writable string and afterwards
  // holds the folder's real name.
  std::string pattern = base + "/zelmor-test-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed in " + base);
  root_ = pattern;
#endif
}

TempTree::~TempTree() {
#ifdef _WIN32
  RemoveTree(platform::LongPath(root_));
#else
  std::error_code ec;
  // Folders made read-only by a test must be writable again to be removed.
  for (auto it = stdfs::recursive_directory_iterator(root_, ec); !ec && it != stdfs::recursive_directory_iterator(); it.increment(ec)) {
    // The iterator enters a folder only when it is next advanced, so the folder is opened up just
    // in time. Links are left out because chmod follows them and would change a folder outside the
    // tree.
    if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
  }
  ::chmod(root_.c_str(), 0700);
  stdfs::remove_all(PathFromUtf8(root_), ec);
#endif
}

std::string TempTree::Path(const std::string& rel) const {
  return rel.empty() ? root_ : platform::NativeSeparators(platform::JoinPath(root_, rel));
}

void TempTree::File(const std::string& rel, const std::string& content) {
  const stdfs::path p = PathFromUtf8(Path(rel));
  stdfs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + Path(rel));
}

void TempTree::Folder(const std::string& rel) { stdfs::create_directories(PathFromUtf8(Path(rel))); }

void TempTree::Link(const std::string& rel, const std::string& target) {
  const stdfs::path p = PathFromUtf8(Path(rel));
  stdfs::create_directories(p.parent_path());
#ifdef _WIN32
  std::error_code ec;
  const stdfs::path to = PathFromUtf8(target);
  // A relative target counts from the link's own folder. Windows has separate links for files and
  // folders, so the kind must be known first; a target that does not exist gets a file link.
  const bool folder = stdfs::is_directory(to.is_absolute() ? to : p.parent_path() / to, ec);
  if (folder) {
    stdfs::create_directory_symlink(to, p, ec);
  } else {
    stdfs::create_symlink(to, p, ec);
  }
  if (ec) throw std::runtime_error("symlink failed: " + ec.message());
#else
  if (::symlink(target.c_str(), p.c_str()) != 0) throw std::runtime_error("symlink failed");
#endif
}

bool TempTree::LinksWork() {
#ifdef _WIN32
  // Tried once per process, by making a link in a tree of its own that is gone when the lambda
  // returns.
  static const bool work = [] {
    TempTree probe;
    probe.File("target");
    std::error_code ec;
    stdfs::create_symlink("target", PathFromUtf8(probe.Path("link")), ec);
    return !ec;
  }();
  return work;
#else
  return true;
#endif
}

void TempTree::SetModified(const std::string& rel, std::time_t when) {
#ifdef _WIN32
  platform::Handle h(::CreateFileW(platform::LongPath(Path(rel)).c_str(), FILE_WRITE_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  // FILETIME counts steps of 100 nanoseconds from 1601, which lies 11,644,473,600 seconds before
  // 1970: a time of 0 becomes 116,444,736,000,000,000.
  const std::uint64_t ticks = (static_cast<std::uint64_t>(when) + 11'644'473'600ull) * 10'000'000ull;
  FILETIME t{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  if (!h.valid() || !::SetFileTime(h.get(), nullptr, &t, &t)) throw std::runtime_error("SetFileTime failed");
#else
  const struct timespec times[2] = {{when, 0}, {when, 0}};
  // Sets the time of a link itself, not of the file it leads to, as the open flag for reparse
  // points does on Windows.
  if (::utimensat(AT_FDCWD, Path(rel).c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
    throw std::runtime_error("utimensat failed");
  }
#endif
}

bool TempTree::Exists(const std::string& rel) const {
  platform::FileFacts facts;
  // Any error in looking counts as not there, not only a missing file.
  return platform::LookAt(Path(rel), facts) == 0;
}

std::string TempTree::Read(const std::string& rel) const {
  std::ifstream in(PathFromUtf8(Path(rel)), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + rel);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

namespace {

std::string Generic(const stdfs::path& path) {
  const std::u8string text = path.generic_u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace

std::map<std::string, std::string> TempTree::Snapshot(const std::string& rel) const {
  std::map<std::string, std::string> out;
  const stdfs::path base = PathFromUtf8(Path(rel));
  for (auto it = stdfs::recursive_directory_iterator(base); it != stdfs::recursive_directory_iterator(); ++it) {
    // Relative paths with "/" on every system, as the tests write them.
    const std::string r = Generic(it->path().lexically_relative(base));
    // Asked before is_directory, which follows links: a link to a folder would otherwise be listed
    // as a folder.
    if (it->is_symlink()) {
      out[r] = "-> " + Generic(stdfs::read_symlink(it->path()));
      it.disable_recursion_pending();
    } else if (it->is_directory()) {
      out[r + "/"] = "";
    } else {
      // Read counts from the root, while r counts from rel, so the two are joined again.
      out[r] = Read(rel.empty() ? r : rel + "/" + r);
    }
  }
  return out;
}

std::vector<std::string> TempTree::Files(const std::string& rel) const {
  std::vector<std::string> files;
  // The map's byte order puts capitals first, so IMG.JPG comes before a.jpg. Links have no
  // trailing slash and count as files.
  for (const auto& [path, content] : Snapshot(rel)) {
    if (path.back() != '/') files.push_back(path);
  }
  return files;
}

}  // namespace zelmor::test
