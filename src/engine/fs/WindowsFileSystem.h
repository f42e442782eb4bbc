#pragma once

#include <cerrno>

#include <map>
#include <mutex>
#include <string>
#include <unordered_map>

#include "engine/fs/FileSystem.h"

namespace zelmor::fs {

// The file-system layer on Windows. Windows has no calls relative to an open folder, so
// each open folder keeps its full path ("\\?\" form, UTF-16) beside its handle, which
// pins its identity; names are joined to that path. The process's current directory is
// never changed.
class WindowsFileSystem : public FileSystem {
 public:
  // Copies write their data in parts of `copyPart` bytes: a stop ends a copy within one.
  static constexpr std::size_t kCopyPart = 1 << 20;
  explicit WindowsFileSystem(std::size_t copyPart = kCopyPart);
  ~WindowsFileSystem() override;

  int OpenFolder(Dir base, const std::string& path, bool followLink, Dir& out) override;
  void CloseFolder(Dir dir) override;
  int IdentifyFolder(Dir dir, FolderId& id) override;
  int ListFolder(Dir dir, std::vector<Entry>& entries) override;
  int CreationTime(Dir dir, const std::string& name, FileTime& time) override;
  int Times(Dir dir, const std::string& name, FileTimes& times) override;
  int ReadHead(Dir dir, const std::string& name, std::size_t limit, std::vector<unsigned char>& head,
               std::int64_t& size) override;
  int Identify(Dir dir, const std::string& name, FileIdentity& id) override;
  int OpenToRead(Dir dir, const std::string& path, std::unique_ptr<FileReader>& reader) override;
  bool IsTaken(Dir base, const std::string& path) override;
  int MakeFolder(Dir base, const std::string& path) override;
  int RemoveFolder(Dir base, const std::string& path) override;
  int Move(Dir from, const std::string& name, Dir toBase, const std::string& toPath) override {
    return MoveTo(from, name, toBase, toPath, Naming::New);
  }
  int Restore(Dir from, const std::string& name, Dir toBase, const std::string& toPath) override {
    return MoveTo(from, name, toBase, toPath, Naming::Former);
  }
  int Copy(Dir from, const std::string& name, Dir toBase, const std::string& toPath,
           FileIdentity& source) override;
  int Delete(Dir dir, const std::string& name) override;
  // A run holds its temporary open without sharing its deletion (PrepareCopy), so the
  // system refuses to delete one that is held: EBUSY.
  int DeleteTemporary(Dir dir, const std::string& name) override { return Delete(dir, name); }
  int DeleteCopiedSource(Dir dir, const std::string& name, const FileIdentity& source) override;
  void SetVerifyCopies(bool verify) override { verify_ = verify; }
  void StopCopiesWhen(const std::atomic<std::int32_t>* runState) override {
    stopCopies_.store(runState, std::memory_order_release);
  }
  int Flush(Dir dir) override;
  std::uint64_t RemoveLeftTemporaries(Dir folder) override { return fs::RemoveLeftTemporaries(*this, folder); }
  // The temporaries' names tell their runs (RemoveLeftTemporaries): nothing to write down.
  int ExpectTemporaries(Dir) override { return 0; }
  // Move renames where the volume allows and copies elsewhere; a rename alone, never
  // copying, is not offered: EXDEV, and the callers move.
  int Rename(Dir, const std::string&, Dir, const std::string&) override { return EXDEV; }
  // Each copy is flushed (FlushFileBuffers) as it is given its name: nothing to do for many.
  void MakeCopiesDurable(const std::vector<PreparedCopy*>&) override {}
  // No-replace moves work on every Windows volume: no name is ever reserved.
  void WatchReservations(ReservationLog*) override {}
  bool CanPrepareCopies() const override { return true; }
  void PrepareCopy(Dir from, const std::string& name, Dir toFolder, PreparedCopy& out) override;
  int PublishCopy(PreparedCopy& copy, Dir toBase, const std::string& toPath) override {
    return PublishTo(copy, toBase, toPath, Naming::New);
  }
  void DiscardCopy(PreparedCopy& copy) override;

  // The path of an open folder, as people write it; empty when unknown.
  std::string PathOf(Dir dir) const;

 protected:
  // Renames without replacing (full "\\?\" paths); a move to another volume fails with
  // EXDEV.
  virtual int RenameNoReplace(const std::wstring& source, const std::wstring& target);
  // Called once a copy's data is written and flushed, before it is verified; `copy` is
  // the copy's handle, open for reading and writing.
  virtual void CopyWritten(void* copy) { (void)copy; }
  // Called after each part of a copy's data is written, on the thread that wrote it.
  virtual void PartWritten(std::int64_t bytes) { (void)bytes; }

 private:
  // Whether a name is given to a file anew, or given back to a file that had it: only a
  // new name may not be a device's.
  enum class Naming : std::uint8_t { New, Former };
  int MoveTo(Dir from, const std::string& name, Dir toBase, const std::string& toPath, Naming naming);
  int CopyTo(Dir from, const std::string& name, Dir toBase, const std::string& toPath, FileIdentity& source,
             Naming naming);
  int PublishTo(PreparedCopy& copy, Dir toBase, const std::string& toPath, Naming naming);
  struct Folder {
    void* handle = nullptr;
    std::wstring path;  // "\\?\" form
    // Creation and modification times as the last listing gave them, so that no file is
    // asked again.
    std::unordered_map<std::string, FileTimes> times;
  };
  // `path` relative to `base`, in "\\?\" form.
  std::wstring FullPath(Dir base, const std::string& path) const;
  std::wstring FolderPath(Dir dir) const;
  // Where an open folder is as the system finds it, in "\\?\" form; empty when unknown.
  std::wstring FinalPathOf(Dir dir) const;
  void CloseFile(PreparedCopy& copy);

  std::size_t copyPart_;
  bool verify_ = false;
  std::atomic<const std::atomic<std::int32_t>*> stopCopies_{nullptr};
  mutable std::mutex mutex_;  // guards the tables: copies are prepared on other threads
  std::map<Dir, Folder> folders_;
  Dir nextFolder_ = 3;
  std::map<int, void*> files_;  // prepared copies' open handles
  int nextFile_ = 1;
};

}  // namespace zelmor::fs
