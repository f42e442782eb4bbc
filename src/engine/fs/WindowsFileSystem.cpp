#include "engine/fs/WindowsFileSystem.h"

#include "engine/platform/Platform.h"
#include "engine/platform/WindowsText.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace zelmor::fs {

using platform::ErrnoFrom;
using platform::Handle;
using platform::LastErrno;

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

struct Facts {
  FileIdentity identity;
  DWORD attributes = 0;
  DWORD tag = 0;
  LARGE_INTEGER created{}, accessed{}, written{};
};

// What an open file is: the volume and file index stand for device and inode, the change
// time for the inode's change time.
int FactsOf(HANDLE h, Facts& facts) {
  BY_HANDLE_FILE_INFORMATION info{};
  FILE_BASIC_INFO basic{};
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!::GetFileInformationByHandle(h, &info) ||
      !::GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic)) {
    return LastErrno();
  }
  if (::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag)) facts.tag = tag.ReparseTag;
  facts.attributes = info.dwFileAttributes;
  facts.identity.device = info.dwVolumeSerialNumber;
  facts.identity.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  facts.identity.size =
      static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
  facts.identity.modified = platform::FromFileTime(basic.LastWriteTime.QuadPart);
  facts.identity.changed = platform::FromFileTime(basic.ChangeTime.QuadPart);
  facts.created = basic.CreationTime;
  facts.accessed = basic.LastAccessTime;
  facts.written = basic.LastWriteTime;
  return 0;
}

bool IsFolderAttribute(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

// Opens the entry itself: a link or junction is opened as what it is, never followed.
HANDLE OpenEntry(const std::wstring& path, DWORD access, DWORD flags = 0) {
  return ::CreateFileW(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
}

int ReadFully(HANDLE h, char* data, std::size_t size, bool& ended) {
  ended = false;
  while (size > 0) {
    DWORD n = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    if (!::ReadFile(h, data, want, &n, nullptr)) return LastErrno();
    if (n == 0) {
      ended = true;
      return 0;
    }
    data += n;
    size -= n;
  }
  return 0;
}

int WriteAll(HANDLE h, const char* data, std::size_t size) {
  while (size > 0) {
    DWORD n = 0;
    if (!::WriteFile(h, data, static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30)), &n, nullptr)) {
      return LastErrno();
    }
    data += n;
    size -= n;
  }
  return 0;
}

int Rewind(HANDLE h) {
  LARGE_INTEGER zero{};
  return ::SetFilePointerEx(h, zero, nullptr, FILE_BEGIN) ? 0 : LastErrno();
}

// Copies exactly `size` bytes; a source that ends earlier is changing under the copy. In
// parts of `part` bytes: before each, `stopped` is asked whether the run was told to stop,
// and the copy then ends with kCopyStopped; after each, `written` is told its size.
template <typename Stopped, typename Written>
int CopyData(HANDLE src, HANDLE dst, std::int64_t size, std::size_t part, const Stopped& stopped,
             const Written& written) {
  static thread_local std::vector<char> buffer;
  if (buffer.size() != part) buffer.assign(part, 0);
  if (stopped()) return kCopyStopped;
  for (std::int64_t done = 0; done < size;) {
    if (stopped()) return kCopyStopped;
    const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(part), size - done));
    bool ended = false;
    if (const int err = ReadFully(src, buffer.data(), want, ended)) return err;
    if (ended) return kChangedWhileCopied;
    if (const int err = WriteAll(dst, buffer.data(), want)) return err;
    done += static_cast<std::int64_t>(want);
    written(static_cast<std::int64_t>(want));
  }
  return 0;
}

// Reads the flushed copy back, past the system's cache where it allows, and compares it
// with its source byte for byte.
int CompareWithSource(HANDLE src, const std::wstring& copyPath, std::int64_t size) {
  Handle copy(::CreateFileW(copyPath.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_FLAG_NO_BUFFERING | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!copy.valid()) {
    copy.Reset(::CreateFileW(copyPath.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr));
  }
  if (!copy.valid()) return LastErrno();
  if (const int err = Rewind(src)) return err;
  // Reads that pass the cache need a buffer aligned to the sector size.
  constexpr std::size_t kChunk = 1 << 20;
  void* aligned = ::VirtualAlloc(nullptr, kChunk, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (aligned == nullptr) return ENOMEM;
  static thread_local std::vector<char> a(kChunk);
  int err = 0;
  std::int64_t at = 0;
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(copy.get(), aligned, kChunk, &got, nullptr)) {
      err = LastErrno();
      break;
    }
    if (got == 0) break;
    if (at + got > size) {
      err = kCopyDiffers;
      break;
    }
    bool ended = false;
    if ((err = ReadFully(src, a.data(), got, ended)) != 0) break;
    if (ended || std::memcmp(a.data(), aligned, got) != 0) {
      err = ended ? kChangedWhileCopied : kCopyDiffers;
      break;
    }
    at += got;
  }
  ::VirtualFree(aligned, 0, MEM_RELEASE);
  if (err == 0 && at != size) err = kCopyDiffers;
  return err;
}

std::atomic<unsigned> g_tempCounter{0};

// A name longer than Windows file systems hold (255 UTF-16 units) is refused as such,
// whatever the system below would say of it.
int NameFits(const std::wstring& path) {
  const auto slash = path.find_last_of(L"\\/");
  const std::size_t length = slash == std::wstring::npos ? path.size() : path.size() - slash - 1;
  return length > 255 ? ENAMETOOLONG : 0;
}

// Whether the last name of a full path is one the run may give a file: a device's name
// ("CON.jpg") is a file only in the "\\?\" form, which most programs do not use, so it
// counts as taken and the file gets a suffix ("CON[0].jpg").
bool IsFreeForFiles(const std::wstring& path) {
  const auto slash = path.find_last_of(L'\\');
  return !platform::IsDeviceName(slash == std::wstring::npos ? path : std::wstring_view(path).substr(slash + 1));
}

// A full path ("\\?\" form) into its folder and its last name. The folder of a name at
// the root of a drive is that root, "\\?\Y:\": without its separator it would be the
// volume itself, which holds no names.
void SplitLast(const std::wstring& path, std::wstring& folder, std::wstring& leaf) {
  const auto slash = path.find_last_of(L'\\');
  leaf = slash == std::wstring::npos ? path : path.substr(slash + 1);
  folder = platform::AppendLongPath(path, L"..");
}

// Whether a relative path has a ".." part.
bool LeadsUp(std::wstring_view relative) {
  std::size_t at = 0;
  while (at <= relative.size()) {
    std::size_t end = at;
    while (end < relative.size() && relative[end] != L'\\' && relative[end] != L'/') ++end;
    if (relative.substr(at, end - at) == L"..") return true;
    at = end + 1;
  }
  return false;
}

}  // namespace

WindowsFileSystem::WindowsFileSystem(std::size_t copyPart) : copyPart_(std::max<std::size_t>(copyPart, 4096)) {}

WindowsFileSystem::~WindowsFileSystem() {
  for (auto& [dir, folder] : folders_) ::CloseHandle(folder.handle);
  for (auto& [id, file] : files_) ::CloseHandle(file);
}

std::wstring WindowsFileSystem::FolderPath(Dir dir) const {
  if (dir == kCurrentDir) return platform::LongPath(platform::CurrentFolder());
  std::lock_guard lock(mutex_);
  const auto it = folders_.find(dir);
  return it == folders_.end() ? std::wstring() : it->second.path;
}

std::wstring WindowsFileSystem::FullPath(Dir base, const std::string& path) const {
  if (platform::StandsAlone(path)) return platform::LongPath(path);
  const std::wstring relative = platform::Wide(path);
  // ".." from an open folder leads to its parent as the system finds it: a folder opened
  // through a link or junction has its parent where it is, not where the path it was
  // opened by would put it. Where the system cannot say (Wine past MAX_PATH), that path
  // is all there is.
  std::wstring folder = base != kCurrentDir && LeadsUp(relative) ? FinalPathOf(base) : std::wstring();
  if (folder.empty()) folder = FolderPath(base);
  if (folder.empty()) return {};
  return platform::AppendLongPath(folder, relative);
}

std::wstring WindowsFileSystem::FinalPathOf(Dir dir) const {
  std::lock_guard lock(mutex_);
  const auto it = folders_.find(dir);
  return it == folders_.end() ? std::wstring() : platform::FinalPath(it->second.handle);
}

std::string WindowsFileSystem::PathOf(Dir dir) const { return platform::Utf8(platform::ShortForm(FolderPath(dir))); }

int WindowsFileSystem::OpenFolder(Dir base, const std::string& path, bool followLink, Dir& out) {
  const std::wstring full = FullPath(base, path);
  if (full.empty()) return EBADF;
  Handle h(::CreateFileW(full.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | (followLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT),
                         nullptr));
  if (!h.valid()) return LastErrno();
  Facts facts;
  if (const int err = FactsOf(h.get(), facts)) return err;
  if (!followLink && platform::IsNameSurrogate(facts.attributes, facts.tag)) return ELOOP;
  if (!IsFolderAttribute(facts.attributes)) return ENOTDIR;
  std::lock_guard lock(mutex_);
  out = nextFolder_++;
  Folder& folder = folders_[out];
  folder.handle = h.release();
  folder.path = full;
  return 0;
}

void WindowsFileSystem::CloseFolder(Dir dir) {
  std::lock_guard lock(mutex_);
  const auto it = folders_.find(dir);
  if (it == folders_.end()) return;
  ::CloseHandle(it->second.handle);
  folders_.erase(it);
}

int WindowsFileSystem::IdentifyFolder(Dir dir, FolderId& id) {
  HANDLE h = nullptr;
  {
    std::lock_guard lock(mutex_);
    const auto it = folders_.find(dir);
    if (it == folders_.end()) return EBADF;
    h = it->second.handle;
  }
  Facts facts;
  if (const int err = FactsOf(h, facts)) return err;
  id = FolderId{facts.identity.device, facts.identity.inode};
  return 0;
}

int WindowsFileSystem::ListFolder(Dir dir, std::vector<Entry>& entries) {
  entries.clear();
  // The entries are read through a handle opened again from the folder's own, never by
  // its path: a folder that could be opened can be listed, even where its path ends so
  // near the longest the system takes that a pattern below it ("folder\*") would not fit
  // (Wine). A handle of its own reads the folder as it is now (Wine keeps what a handle
  // read once, and starting again from the first entry reads that again).
  Handle h;
  if (dir == kCurrentDir) {
    h.Reset(::CreateFileW(FolderPath(dir).c_str(), FILE_LIST_DIRECTORY, kShareAll, nullptr, OPEN_EXISTING,
                          FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  } else {
    std::lock_guard lock(mutex_);
    const auto it = folders_.find(dir);
    if (it == folders_.end()) return EBADF;
    h.Reset(::ReOpenFile(it->second.handle, FILE_LIST_DIRECTORY, kShareAll,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT));
  }
  if (!h.valid()) return LastErrno();
  // One call per batch of entries: the creation time and the attributes come with each.
  static thread_local std::vector<std::uint64_t> buffer(64 * 1024 / sizeof(std::uint64_t));
  const auto bufferSize = static_cast<DWORD>(buffer.size() * sizeof(std::uint64_t));
  std::unordered_map<std::string, FileTimes> times;
  int err = 0;
  for (;;) {
    if (!::GetFileInformationByHandleEx(h.get(), FileIdBothDirectoryInfo, buffer.data(), bufferSize)) {
      const DWORD error = ::GetLastError();
      if (error != ERROR_NO_MORE_FILES && error != ERROR_FILE_NOT_FOUND) err = ErrnoFrom(error);
      break;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(buffer.data());
    for (std::size_t at = 0;;) {
      const auto* data = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(bytes + at);
      const std::wstring_view name(data->FileName, data->FileNameLength / sizeof(WCHAR));
      if (name != L"." && name != L"..") {
        Entry e;
        e.name = platform::Utf8(name);
        // A reparse point's entry carries its tag where other entries carry their
        // extended attributes' size.
        const DWORD tag = (data->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? data->EaSize : 0;
        if (platform::IsNameSurrogate(data->FileAttributes, tag)) {
          e.kind = EntryKind::Link;
        } else if (IsFolderAttribute(data->FileAttributes)) {
          e.kind = EntryKind::Folder;
        } else if ((data->FileAttributes & FILE_ATTRIBUTE_DEVICE) != 0) {
          e.kind = EntryKind::Other;
        } else {
          e.kind = EntryKind::File;
        }
        times[e.name] =
            FileTimes{platform::FromFileTime(data->CreationTime.QuadPart), platform::FromFileTime(data->LastWriteTime.QuadPart)};
        entries.push_back(std::move(e));
      }
      if (data->NextEntryOffset == 0) break;
      at += data->NextEntryOffset;
    }
  }
  std::lock_guard lock(mutex_);
  if (const auto it = folders_.find(dir); it != folders_.end()) it->second.times = std::move(times);
  return err;
}

int WindowsFileSystem::CreationTime(Dir dir, const std::string& name, FileTime& time) {
  FileTimes times;
  const int err = Times(dir, name, times);
  time = times.created;
  return err;
}

int WindowsFileSystem::Times(Dir dir, const std::string& name, FileTimes& times) {
  {
    std::lock_guard lock(mutex_);
    if (const auto it = folders_.find(dir); it != folders_.end()) {
      if (const auto found = it->second.times.find(name); found != it->second.times.end()) {
        times = found->second;
        return 0;
      }
    }
  }
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(FullPath(dir, name).c_str(), GetFileExInfoStandard, &data)) return LastErrno();
  times = FileTimes{platform::FromFileTime(data.ftCreationTime), platform::FromFileTime(data.ftLastWriteTime)};
  return 0;
}

int WindowsFileSystem::ReadHead(Dir dir, const std::string& name, std::size_t limit, std::vector<unsigned char>& head,
                                std::int64_t& size) {
  // The buffer keeps its bytes until it is read into: a caller that reads head after
  // head into one buffer has only what it grew by zeroed, not the whole of it each time.
  const auto fail = [&head](int err) {
    head.clear();
    return err;
  };
  const std::wstring path = FullPath(dir, name);
  if (path.empty()) return fail(EBADF);
  Handle h(OpenEntry(path, GENERIC_READ, FILE_FLAG_SEQUENTIAL_SCAN));
  if (!h.valid()) return fail(LastErrno());
  Facts facts;
  if (const int err = FactsOf(h.get(), facts)) return fail(err);
  if (platform::IsNameSurrogate(facts.attributes, facts.tag)) return fail(ELOOP);
  if (IsFolderAttribute(facts.attributes)) return fail(EINVAL);
  size = facts.identity.size;
  const auto limitOfFile =
      static_cast<std::size_t>(std::min<std::uint64_t>(limit, static_cast<std::uint64_t>(std::max<std::int64_t>(size, 0))));
  if (head.size() < limitOfFile) head.resize(limitOfFile);
  bool ended = false;
  std::size_t done = 0;
  // Read in one piece; a file that shrank meanwhile ends early.
  while (done < limitOfFile && !ended) {
    DWORD n = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(limitOfFile - done, 1u << 30));
    if (!::ReadFile(h.get(), head.data() + done, want, &n, nullptr)) return fail(LastErrno());
    ended = n == 0;
    done += n;
  }
  head.resize(done);
  return 0;
}

namespace {

class HandleReader final : public FileReader {
 public:
  explicit HandleReader(HANDLE h) : h_(h) {}
  int Read(unsigned char* buffer, std::size_t size, std::size_t& got) override {
    DWORD n = 0;
    got = 0;
    if (!::ReadFile(h_.get(), buffer, static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30)), &n, nullptr)) {
      return LastErrno();
    }
    got = n;
    return 0;
  }
  int Skip(std::uint64_t bytes) override {
    if (bytes > static_cast<std::uint64_t>(INT64_MAX)) return EOVERFLOW;
    LARGE_INTEGER by;
    by.QuadPart = static_cast<LONGLONG>(bytes);
    return ::SetFilePointerEx(h_.get(), by, nullptr, FILE_CURRENT) ? 0 : LastErrno();
  }

 private:
  Handle h_;
};

}  // namespace

int WindowsFileSystem::OpenToRead(Dir dir, const std::string& path, std::unique_ptr<FileReader>& reader) {
  const std::wstring full = FullPath(dir, path);
  if (full.empty()) return EBADF;
  Handle h(OpenEntry(full, GENERIC_READ, FILE_FLAG_SEQUENTIAL_SCAN));
  if (!h.valid()) return LastErrno();
  Facts facts;
  if (const int err = FactsOf(h.get(), facts)) return err;
  if (platform::IsNameSurrogate(facts.attributes, facts.tag)) return ELOOP;
  if (IsFolderAttribute(facts.attributes)) return EINVAL;
  reader = std::make_unique<HandleReader>(h.release());
  return 0;
}

bool WindowsFileSystem::IsTaken(Dir base, const std::string& path) {
  const std::wstring full = FullPath(base, path);
  if (!full.empty() && !IsFreeForFiles(full)) return true;
  // The attributes of a link are its own: a dangling one makes the name taken too.
  return !full.empty() && ::GetFileAttributesW(full.c_str()) != INVALID_FILE_ATTRIBUTES;
}

int WindowsFileSystem::MakeFolder(Dir base, const std::string& path) {
  const std::wstring full = FullPath(base, path);
  if (full.empty()) return EBADF;
  if (const int err = NameFits(full)) return err;
  return ::CreateDirectoryW(full.c_str(), nullptr) ? 0 : LastErrno();
}

int WindowsFileSystem::RemoveFolder(Dir base, const std::string& path) {
  const std::wstring full = FullPath(base, path);
  if (full.empty()) return EBADF;
  // RemoveDirectoryW takes away a junction or a link to a folder too; only a folder goes.
  const DWORD attributes = ::GetFileAttributesW(full.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return LastErrno();
  if (!IsFolderAttribute(attributes) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return ENOTDIR;
  return ::RemoveDirectoryW(full.c_str()) ? 0 : LastErrno();
}

int WindowsFileSystem::MoveTo(Dir from, const std::string& name, Dir toBase, const std::string& toPath,
                              Naming naming) {
  const std::wstring source = FullPath(from, name);
  const std::wstring target = FullPath(toBase, toPath);
  if (source.empty() || target.empty()) return EBADF;
  if (const int err = NameFits(target)) return err;
  if (naming == Naming::New && !IsFreeForFiles(target)) return EEXIST;
  // A file's own name is taken too, in any case of its letters: MoveFileExW would let a
  // file be renamed onto itself.
  if (::CompareStringOrdinal(source.c_str(), static_cast<int>(source.size()), target.c_str(),
                             static_cast<int>(target.size()), TRUE) == CSTR_EQUAL) {
    return EEXIST;
  }
  // Without MOVEFILE_REPLACE_EXISTING a taken name fails the move, and without
  // MOVEFILE_COPY_ALLOWED a move to another volume fails instead of copying unchecked.
  if (const int err = RenameNoReplace(source, target); err != EXDEV) return err;
  // Another volume: the source goes only once its copy is durable under its new name,
  // and only while it is the file that was copied.
  FileIdentity copied;
  if (const int copyErr = CopyTo(from, name, toBase, toPath, copied, naming)) return copyErr;
  if (const int deleteErr = DeleteCopiedSource(from, name, copied)) return deleteErr | kCopyKept;
  return 0;
}

int WindowsFileSystem::RenameNoReplace(const std::wstring& source, const std::wstring& target) {
  return ::MoveFileExW(source.c_str(), target.c_str(), 0) ? 0 : LastErrno();
}

int WindowsFileSystem::Copy(Dir from, const std::string& name, Dir toBase, const std::string& toPath,
                            FileIdentity& source) {
  return CopyTo(from, name, toBase, toPath, source, Naming::New);
}

int WindowsFileSystem::CopyTo(Dir from, const std::string& name, Dir toBase, const std::string& toPath,
                              FileIdentity& source, Naming naming) {
  const std::wstring target = FullPath(toBase, toPath);
  if (target.empty()) return EBADF;
  if (const int err = NameFits(target)) return err;
  // No data is copied for nothing when the name is taken already.
  if (naming == Naming::New && !IsFreeForFiles(target)) return EEXIST;
  if (::GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) return EEXIST;
  std::wstring folder, leaf;
  SplitLast(target, folder, leaf);
  Dir dir = kNoDir;
  if (const int err = OpenFolder(kCurrentDir, platform::Utf8(folder), true, dir)) return err;
  PreparedCopy copy;
  PrepareCopy(from, name, dir, copy);
  int err = copy.error;
  if (err == 0) {
    source = copy.source;
    err = PublishTo(copy, kCurrentDir, platform::Utf8(target), naming);
    if (err != 0) DiscardCopy(copy);
  }
  CloseFolder(dir);
  return err;
}

void WindowsFileSystem::PrepareCopy(Dir from, const std::string& name, Dir toFolder, PreparedCopy& out) {
  out.folder = toFolder;
  const std::wstring sourcePath = FullPath(from, name);
  const std::wstring folder = FolderPath(toFolder);
  if (sourcePath.empty() || folder.empty()) {
    out.error = EBADF;
    return;
  }
  Handle src(OpenEntry(sourcePath, GENERIC_READ, FILE_FLAG_SEQUENTIAL_SCAN));
  if (!src.valid()) {
    out.error = LastErrno();
    return;
  }
  Facts before;
  if (const int err = FactsOf(src.get(), before)) {
    out.error = err;
    return;
  }
  if (platform::IsNameSurrogate(before.attributes, before.tag)) {
    out.error = ELOOP;
    return;
  }
  if (IsFolderAttribute(before.attributes)) {
    out.error = EINVAL;
    return;
  }
  out.source = before.identity;
  // A hidden temporary name in the destination folder: a copy is never seen half-written
  // under its final name.
  Handle dst;
  std::wstring tempPath;
  for (int attempt = 0; attempt < 100 && !dst.valid(); ++attempt) {
    const std::wstring temp = platform::Wide(TemporaryName(::GetCurrentProcessId(), g_tempCounter.fetch_add(1)));
    tempPath = platform::AppendLongPath(folder, temp);
    // Hidden until it has its name: a run killed meanwhile leaves nothing the user sees
    // in the folder, and the next run there removes it. Not shared for deletion, so that
    // no other run can take it away while it is written.
    dst.Reset(::CreateFileW(tempPath.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                            CREATE_NEW, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED, nullptr));
    if (!dst.valid() && ::GetLastError() != ERROR_FILE_EXISTS && ::GetLastError() != ERROR_ALREADY_EXISTS) {
      out.error = LastErrno();
      return;
    }
  }
  if (!dst.valid()) {
    out.error = kNoTemporaryName;
    return;
  }
  out.tempName = platform::Utf8(tempPath);
  const auto stopped = [this] {
    const std::atomic<std::int32_t>* runState = stopCopies_.load(std::memory_order_acquire);
    return runState != nullptr && runState->load(std::memory_order_relaxed) < 0;
  };
  int err = CopyData(src.get(), dst.get(), before.identity.size, copyPart_, stopped,
                     [this](std::int64_t bytes) { PartWritten(bytes); });
  // A source written to while it was read may have given a mix of old and new bytes.
  Facts after;
  if (err == 0) err = FactsOf(src.get(), after);
  if (err == 0 && after.identity != out.source) err = kChangedWhileCopied;
  // The data reaches the disk before the copy gets its name.
  if (err == 0 && !::FlushFileBuffers(dst.get())) err = LastErrno();
  out.durable = err == 0;
  if (err == 0) CopyWritten(dst.get());
  if (err == 0 && verify_) err = CompareWithSource(src.get(), tempPath, before.identity.size);
  // Its times are the source's: the creation time too, which the date bounds look at.
  FILE_BASIC_INFO times{};
  times.CreationTime = before.created;
  times.LastAccessTime = before.accessed;
  times.LastWriteTime = before.written;
  if (err == 0 && !::SetFileInformationByHandle(dst.get(), FileBasicInfo, &times, sizeof times)) err = LastErrno();
  Facts made;
  if (err == 0 && FactsOf(dst.get(), made) == 0) {
    out.size = made.identity.size;
    out.modified = made.identity.modified;
  }
  {
    std::lock_guard lock(mutex_);
    out.file = nextFile_++;
    files_[out.file] = dst.release();
  }
  if (err != 0) {
    DiscardCopy(out);
    out.error = err;
  }
}

void WindowsFileSystem::CloseFile(PreparedCopy& copy) {
  if (copy.file < 0) return;
  HANDLE h = nullptr;
  {
    std::lock_guard lock(mutex_);
    const auto it = files_.find(copy.file);
    if (it != files_.end()) {
      h = it->second;
      files_.erase(it);
    }
  }
  if (h != nullptr) ::CloseHandle(h);
  copy.file = -1;
}

int WindowsFileSystem::PublishTo(PreparedCopy& copy, Dir toBase, const std::string& toPath, Naming naming) {
  if (copy.error != 0) return copy.error;
  const std::wstring target = FullPath(toBase, toPath);
  if (target.empty()) return EBADF;
  if (const int err = NameFits(target)) return err;
  if (naming == Naming::New && !IsFreeForFiles(target)) return EEXIST;
  const std::wstring temp = platform::Wide(copy.tempName);
  // Shown before it is named: a name of the user's is never left hidden. Through its
  // handle while it is open; a copy whose first name was taken has none any more.
  bool shown = false;
  {
    std::lock_guard lock(mutex_);
    if (const auto it = files_.find(copy.file); it != files_.end()) {
      FILE_BASIC_INFO normal{};
      normal.FileAttributes = FILE_ATTRIBUTE_NORMAL;
      if (!::SetFileInformationByHandle(it->second, FileBasicInfo, &normal, sizeof normal)) return LastErrno();
      shown = true;
    }
  }
  if (!shown && !::SetFileAttributesW(temp.c_str(), FILE_ATTRIBUTE_NORMAL)) return LastErrno();
  CloseFile(copy);
  if (!::MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
    const int err = LastErrno();
    // EEXIST: the copy stays prepared, hidden again, for another name.
    ::SetFileAttributesW(temp.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
    return err;
  }
  copy.tempName.clear();
  return 0;
}

void WindowsFileSystem::DiscardCopy(PreparedCopy& copy) {
  CloseFile(copy);
  if (!copy.tempName.empty()) ::DeleteFileW(platform::Wide(copy.tempName).c_str());
  copy.tempName.clear();
}

int WindowsFileSystem::Delete(Dir dir, const std::string& name) {
  const std::wstring full = FullPath(dir, name);
  if (full.empty()) return EBADF;
  return ::DeleteFileW(full.c_str()) ? 0 : LastErrno();
}

int WindowsFileSystem::DeleteCopiedSource(Dir dir, const std::string& name, const FileIdentity& source) {
  if (!source.Known()) return kChangedSinceCopied;
  const std::wstring full = FullPath(dir, name);
  if (full.empty()) return EBADF;
  // Looked at and deleted through one handle: nothing can take the name in between.
  Handle h(OpenEntry(full, FILE_READ_ATTRIBUTES | DELETE));
  if (!h.valid()) return LastErrno();
  Facts facts;
  if (const int err = FactsOf(h.get(), facts)) return err;
  if (IsFolderAttribute(facts.attributes) || (facts.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
      facts.identity != source) {
    return kChangedSinceCopied;
  }
  FILE_DISPOSITION_INFO dispose{};
  dispose.DeleteFile = TRUE;
  return ::SetFileInformationByHandle(h.get(), FileDispositionInfo, &dispose, sizeof dispose) ? 0 : LastErrno();
}

int WindowsFileSystem::Identify(Dir dir, const std::string& name, FileIdentity& id) {
  const std::wstring full = FullPath(dir, name);
  if (full.empty()) return EBADF;
  Handle h(OpenEntry(full, FILE_READ_ATTRIBUTES));
  if (!h.valid()) return LastErrno();
  Facts facts;
  if (const int err = FactsOf(h.get(), facts)) return err;
  id = facts.identity;
  return 0;
}

int WindowsFileSystem::Flush(Dir) {
  // Every copy was flushed before it got its name.
  return 0;
}

}  // namespace zelmor::fs
