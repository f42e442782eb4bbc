#pragma once

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/FileTime.h"

namespace zelmor::fs {

// An open folder. Paths given with a Dir are resolved relative to it; absolute paths
// ignore it. kCurrentDir stands for the process's current directory.
using Dir = int;
inline constexpr Dir kCurrentDir = -100;
inline constexpr Dir kNoDir = -1;

enum class EntryKind : std::uint8_t { File, Folder, Link, Other };

struct Entry {
  std::string name;
  EntryKind kind = EntryKind::File;
  // The number the listing gave the entry (the inode where the system names one), 0 where
  // it gave none. Not every file system lists the number its files have: it is a hint,
  // to be checked against what the entry itself says before anything relies on it.
  std::uint64_t listedNumber = 0;
};

// A folder's identity: the same folder reached by two paths (a bind mount, a listed
// folder inside another) has the same id.
struct FolderId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  // The mount it was reached through, 0 where the system does not say. Not part of the
  // folder's identity: it tells whether a rename can reach another folder, which the
  // system refuses between two mounts even of one file system.
  std::uint64_t mount = 0;
  bool operator==(const FolderId& other) const { return device == other.device && inode == other.inode; }
};

// What a file was when it was copied, taken from the descriptor the copy read: its
// source may be deleted only while its name still leads to exactly this.
// A file's creation time (its birth time where the file system records one, else its
// modification time) and its modification time.
struct FileTimes {
  FileTime created;
  FileTime modified;
};

struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = -1;  // -1: unknown, and a file of unknown identity is never deleted
  FileTime modified;
  FileTime changed;
  bool Known() const { return size >= 0; }
  bool operator==(const FileIdentity&) const = default;
};

// Reasons of this layer's own, beyond the system's error numbers.
inline constexpr int kChangedWhileCopied = 0x10001;  // the source changed as it was read
inline constexpr int kChangedSinceCopied = 0x10002;  // the source's name no longer leads to what was copied
inline constexpr int kCopyDiffers = 0x10003;         // the copy read back is not its source
// The run's journal could not be written, so the change was not made.
inline constexpr int kNotJournaled = 0x10006;
// A copy could not be made ready: every hidden temporary name it tried in the destination
// folder was taken. Never EEXIST, which says that the copy's own name is taken.
inline constexpr int kNoTemporaryName = 0x10010;
// The destination's file system does not take this name: FAT, exFAT and NTFS as Windows
// uses it refuse "*:<>?\| and control characters, and Windows' programs names ending in
// a dot or a space and the names of devices (CON, NUL, COM1 ...).
inline constexpr int kNameRefused = 0x10011;
// A copy ended part-way because the run was told to stop: what it had written is gone,
// and its source is as it was.
inline constexpr int kCopyStopped = 0x10012;
// Whether a name is one that those file systems may refuse.
bool NameWindowsRefuses(const std::string& name);
// Added to the reason of a move that could not delete its source after copying it to
// another file system: the copy stands, and so does the source.
inline constexpr int kCopyKept = 0x1000000;

// The reason an operation gave, for people.
std::string ErrorText(int error);

// The hidden name of a copy being written, where a file system has no unnamed files: the
// process's number and a counter, so that what a killed run left can be told from what
// the user keeps, and removed.
std::string TemporaryName(std::uint64_t process, unsigned counter);
bool IsTemporaryOf(const std::string& name, std::uint64_t process);
// The process whose temporary a name is; false for a name that is no temporary's.
bool TemporaryProcess(const std::string& name, std::uint64_t& process);
class FileSystem;
// Deletes the temporaries in `folder` that runs which ended left (a run killed while it
// copied, a power cut), through `fs`: files of the temporaries' names only, of processes
// other than this one, each only while no run holds it (DeleteTemporary). Whether a
// process of that number runs here says nothing: a run in another process namespace, or
// on another machine writing to the same share, has a number this system does not know.
// Returns how many went.
std::uint64_t RemoveLeftTemporaries(FileSystem& fs, Dir folder);

// Told of each name a layer reserves where the file system can neither rename without
// replacing nor link (FUSE mounts such as exFAT, sshfs, network shares): the name is
// first taken by an exclusive create of an empty file, and the finished file is put in
// its place only while the name still leads to that very empty file. Told before the
// name is taken and once it is, so that what a killed run reserved can be found and
// removed.
class ReservationLog {
 public:
  virtual ~ReservationLog() = default;
  // Before `toPath` (relative to `toBase`) is taken; an error stops the reservation.
  virtual int Reserving(Dir toBase, const std::string& toPath) = 0;
  // The reservation is made: an empty file of this modification time.
  virtual int Reserved(FileTime modified) = 0;
};

// A copy whose data is written but which has no name yet: it becomes visible only when
// it is published, and vanishes when it is discarded.
struct PreparedCopy {
  int error = 0;        // why it could not be made ready; 0 when it is; never EEXIST
  int file = -1;        // the unnamed copy, owned by the layer until published or discarded
  Dir folder = kNoDir;  // the folder it was made in
  std::string tempName; // its hidden name where the file system has no unnamed files
  Dir from = kNoDir;    // what it is a copy of, for layers that keep records
  std::string name;
  FileIdentity source;  // the source as it was read
  std::int64_t size = -1;  // the copy as made, for layers that keep records; -1: unknown
  FileTime modified;
  bool durable = false;    // its data is on stable storage
};

// A regular file open for reading its data from the start, in order.
class FileReader {
 public:
  virtual ~FileReader() = default;
  // Up to `size` bytes into `buffer`; `got` is 0 at the end of the file.
  virtual int Read(unsigned char* buffer, std::size_t size, std::size_t& got) = 0;
  // Goes `bytes` further on without reading them, as a walk of a file's parts passes
  // over those it does not want; past the end, the next Read gets nothing.
  virtual int Skip(std::uint64_t bytes) = 0;
};

// The file operations that a run performs. Every operation returns 0 or an errno value
// and prints nothing. No operation replaces or truncates an existing entry: a destination
// that is taken makes the operation fail with EEXIST and leaves the source as it was.
// Every operation is each layer's own to answer (no defaults): a layer on another one
// forwards what it does not change (ForwardingFileSystem).
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens the folder `path` relative to `base`. With followLink false, a link in the last
  // component is refused.
  virtual int OpenFolder(Dir base, const std::string& path, bool followLink, Dir& out) = 0;
  virtual void CloseFolder(Dir dir) = 0;
  virtual int IdentifyFolder(Dir dir, FolderId& id) = 0;
  // Every entry but "." and "..", in the order in which the system yields them. Called
  // on a thread of its own for the folder a walk enters next, while the walk's other
  // calls go on: a layer keeps what it learns here safe for that.
  virtual int ListFolder(Dir dir, std::vector<Entry>& entries) = 0;
  // Birth time where the file system records one, otherwise the modification time.
  virtual int CreationTime(Dir dir, const std::string& name, FileTime& time) = 0;
  // The creation and modification times of the entry `name`, in one look. A layer that
  // knows a creation time alone gives it as both.
  virtual int Times(Dir dir, const std::string& name, FileTimes& times) = 0;
  // What the entry `name` is now: device and inode (volume and file index), size and
  // times, without following a link.
  virtual int Identify(Dir dir, const std::string& name, FileIdentity& id) = 0;
  // The first bytes of a regular file, at most `limit` of them, and the file's whole size.
  // Never blocks on a special file put in the file's place. May run on any thread, as
  // CreationTime may.
  virtual int ReadHead(Dir dir, const std::string& name, std::size_t limit, std::vector<unsigned char>& head,
                       std::int64_t& size) = 0;
  // Opens the regular file `path` (relative to `dir`, possibly through folders below it) to
  // read its data. A link as the last name is refused; never blocks on a special file put
  // in the file's place. A layer that plans changes reads what its plan put there. May run
  // on any thread, as ReadHead may (a video's movie box is read by the date workers).
  virtual int OpenToRead(Dir dir, const std::string& path, std::unique_ptr<FileReader>& reader) = 0;
  // Whether any entry, a dangling link included, has this name. A failure other than
  // absence (no access, a name too long) counts as free: the operation that follows
  // will fail for the same reason and leave the file where it is.
  virtual bool IsTaken(Dir base, const std::string& path) = 0;
  virtual int MakeFolder(Dir base, const std::string& path) = 0;
  // Removes an empty folder; a folder with entries stays.
  virtual int RemoveFolder(Dir base, const std::string& path) = 0;
  // Moves or renames a file, across file systems too. Across file systems the source
  // goes only once its copy is durable and, when asked, verified, and only while it is
  // what was copied; otherwise the result carries kCopyKept.
  virtual int Move(Dir from, const std::string& name, Dir toBase, const std::string& toPath) = 0;
  // Moves a file back to the name a run took it from, as an undo does: as Move, never
  // replacing, but a name that this layer gives no new file (on Windows, a device's name
  // such as "CON.jpg", which most programs cannot open) is given back, since the file had
  // it and was reached by it.
  virtual int Restore(Dir from, const std::string& name, Dir toBase, const std::string& toPath) = 0;
  // Moves a file where the system can rename it, keeping the file as it is; EXDEV where
  // that would take a copy, which this never makes. A layer that cannot tell says EXDEV.
  virtual int Rename(Dir from, const std::string& name, Dir toBase, const std::string& toPath) = 0;
  // Copies a file's data, permission bits and modification time. The copy appears under
  // its final name only once it is complete; `source` is what was copied.
  virtual int Copy(Dir from, const std::string& name, Dir toBase, const std::string& toPath,
                   FileIdentity& source) = 0;
  virtual int Delete(Dir dir, const std::string& name) = 0;
  // Deletes a copy's hidden temporary that another run left, only while no run holds it:
  // a run holds its temporary, locked or open without sharing its deletion, from its
  // making until it has its name or is discarded. EBUSY while one does.
  virtual int DeleteTemporary(Dir dir, const std::string& name) = 0;
  // Deletes the source of a copy, made durable before, only while its name still leads to
  // the file that was copied, unchanged: else kChangedSinceCopied and it stays.
  virtual int DeleteCopiedSource(Dir dir, const std::string& name, const FileIdentity& source) = 0;
  // From now on every copy is read back from the disk and compared with its source
  // before it is given its name (kCopyDiffers when they differ).
  virtual void SetVerifyCopies(bool verify) = 0;
  // Makes every copy completed so far on the file system of `dir` durable, so that
  // their sources may be deleted.
  virtual int Flush(Dir dir) = 0;
  // From now on a copy's data (Copy, PrepareCopy, a move to another file system) is
  // written in parts, and before each part `runState` is looked at: once it is negative,
  // a stop was asked for, and the copy ends with kCopyStopped, removing what it wrote, so
  // that no data is written that the run will not keep. Null: copies are written whole.
  virtual void StopCopiesWhen(const std::atomic<std::int32_t>* runState) = 0;

  // Copy in two steps, so that the data of later copies can be written, on other threads,
  // while earlier ones are given their names in order. A layer that cannot do it says
  // so, and runs use Copy. PrepareCopy may run on any thread; the rest on the run's.
  virtual bool CanPrepareCopies() const = 0;
  virtual void PrepareCopy(Dir from, const std::string& name, Dir toFolder, PreparedCopy& out) = 0;
  // Makes the data of these prepared copies durable together, where one flush of their
  // file system costs less than one for each, and marks them so. What it leaves unmarked
  // is made durable by PublishCopy, copy by copy.
  virtual void MakeCopiesDurable(const std::vector<PreparedCopy*>& copies) = 0;
  // Gives a prepared copy its name, never replacing: EEXIST when the name is taken, and
  // the copy stays prepared for another name. Its data is on stable storage before it
  // has a name, so that a power cut never leaves a torn file under a final name.
  virtual int PublishCopy(PreparedCopy& copy, Dir toBase, const std::string& toPath) = 0;
  virtual void DiscardCopy(PreparedCopy& copy) = 0;
  // Said before copies are made ready in `folder` (PrepareCopy), where their hidden
  // temporaries may be, so that a layer that keeps records knows where to look after a
  // run that was killed.
  virtual int ExpectTemporaries(Dir folder) = 0;
  // Removes the temporaries that earlier runs, since ended, left in `folder`
  // (RemoveLeftTemporaries); a layer that changes nothing on the disk removes none.
  virtual std::uint64_t RemoveLeftTemporaries(Dir folder) = 0;
  // From now on `log` is told of every name reserved (null: none is told).
  virtual void WatchReservations(ReservationLog* log) = 0;
};

// Closes a folder when it goes out of scope.
class FolderHandle {
 public:
  FolderHandle() = default;
  FolderHandle(FileSystem& fs, Dir dir) : fs_(&fs), dir_(dir) {}
  FolderHandle(const FolderHandle&) = delete;
  FolderHandle& operator=(const FolderHandle&) = delete;
  FolderHandle(FolderHandle&& other) noexcept : fs_(other.fs_), dir_(other.dir_) { other.dir_ = kNoDir; }
  FolderHandle& operator=(FolderHandle&& other) noexcept {
    if (this != &other) {
      Reset();
      fs_ = other.fs_;
      dir_ = other.dir_;
      other.dir_ = kNoDir;
    }
    return *this;
  }
  ~FolderHandle() { Reset(); }
  Dir get() const { return dir_; }
  bool valid() const { return dir_ != kNoDir; }
  void Reset() {
    if (fs_ != nullptr && dir_ != kNoDir) fs_->CloseFolder(dir_);
    dir_ = kNoDir;
  }

 private:
  FileSystem* fs_ = nullptr;
  Dir dir_ = kNoDir;
};

}  // namespace zelmor::fs
