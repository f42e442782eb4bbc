#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>

#include "engine/fs/FileSystem.h"

namespace zelmor::fs {

// The file-system layer on Linux. Every operation works relative to an open folder
// handle; the process's current directory is never changed.
class PosixFileSystem : public FileSystem {
 public:
  // Copies write their data in parts of `copyPart` bytes: a stop ends a copy within one.
  static constexpr std::size_t kCopyPart = 8 << 20;
  explicit PosixFileSystem(std::size_t copyPart = kCopyPart);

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
  int Move(Dir from, const std::string& name, Dir toBase, const std::string& toPath) override;
  // Every name a file had here it may be given again: a move back is a move.
  int Restore(Dir from, const std::string& name, Dir toBase, const std::string& toPath) override {
    return Move(from, name, toBase, toPath);
  }
  int Rename(Dir from, const std::string& name, Dir toBase, const std::string& toPath) override {
    return RenameNoReplace(from, name.c_str(), toBase, toPath.c_str());
  }
  int Copy(Dir from, const std::string& name, Dir toBase, const std::string& toPath,
           FileIdentity& source) override;
  int Delete(Dir dir, const std::string& name) override;
  // Only while no one holds the temporary's lock (flock), which its run takes as it makes
  // it: the system's own locks, seen by every process of this machine whatever its
  // namespace, and by the machines sharing a network file system that passes them on.
  int DeleteTemporary(Dir dir, const std::string& name) override;
  int DeleteCopiedSource(Dir dir, const std::string& name, const FileIdentity& source) override;
  void SetVerifyCopies(bool verify) override { verify_ = verify; }
  void StopCopiesWhen(const std::atomic<std::int32_t>* runState) override {
    stopCopies_.store(runState, std::memory_order_release);
  }
  int Flush(Dir dir) override;
  std::uint64_t RemoveLeftTemporaries(Dir folder) override { return fs::RemoveLeftTemporaries(*this, folder); }
  // The temporaries' names tell their runs (RemoveLeftTemporaries): nothing to write down.
  int ExpectTemporaries(Dir) override { return 0; }
  bool CanPrepareCopies() const override { return true; }
  void PrepareCopy(Dir from, const std::string& name, Dir toFolder, PreparedCopy& out) override;
  void MakeCopiesDurable(const std::vector<PreparedCopy*>& copies) override;
  int PublishCopy(PreparedCopy& copy, Dir toBase, const std::string& toPath) override;
  void DiscardCopy(PreparedCopy& copy) override;
  void WatchReservations(ReservationLog* log) override { reservations_ = log; }

  // The path of an open folder as the system knows it now; empty when unknown.
  std::string PathOf(Dir dir) const;

  enum class Durability { Deferred, Immediate };
  // Copy; its data is always on stable storage before it has a name. With Immediate, the
  // new name is too before it returns.
  int CopyFile(Dir from, const std::string& name, Dir toBase, const std::string& toPath,
               Durability durability, FileIdentity& source);

 protected:
  // Renames without replacing; a move to another file system fails with EXDEV.
  virtual int RenameNoReplace(Dir fromDir, const char* from, Dir toDir, const char* to);
  // The system's own ways to rename without replacing: the rename flag, else a second
  // link and the removal of the first name. A file system with neither refuses both.
  virtual int RenameByFlagOrLink(Dir fromDir, const char* from, Dir toDir, const char* to);
  // Called once the empty file that reserves a name is made, before the reservation is
  // told; and once it is told, before the file is put in its place.
  virtual void ReservationMade() {}
  virtual void NameReserved() {}
  // Called once the file is renamed over its reservation, before it gets its time back.
  virtual void ReservationFilled() {}
  // An unnamed file in `folder` (O_TMPFILE), or -1 with errno set.
  virtual int OpenUnnamed(Dir folder, mode_t mode);
  // Called once a copy's data is written, before the source is looked at again and the
  // copy verified; `copy` is open for reading and writing.
  virtual void CopyWritten(int copy) { (void)copy; }
  // Called on the copying thread after each part of a copy's data, with its size.
  virtual void PartWritten(std::int64_t bytes) { (void)bytes; }

 private:
  // Whether a stop was asked for since copies were told to watch for one.
  bool CopyStopped() const;
  // Copies the `size` bytes of src into the empty file dst: shared blocks where the file
  // system can, else copy_file_range, else plain reads and writes, in parts. A source
  // that ends before `size` is changing under the copy: kChangedWhileCopied; a stop
  // between two parts: kCopyStopped.
  int CopyData(int src, int dst, off_t size);
  // The same with reads and writes, from `from` on.
  int CopyByReadWrite(int src, int dst, off_t from, off_t size);

  // Renames `from` to `toPath` without replacing: by the system's own means, or through a
  // reservation on the file systems that proved to have none.
  // `openFile`, where given, is the file's own descriptor, still open: a file system that
  // renames no open file (a Samba share: EBUSY) has it closed and the rename tried again.
  int PlaceWithoutReplacing(Dir fromDir, const char* from, Dir toBase, const std::string& toPath,
                            int* openFile = nullptr);
  int PlaceOverReservation(Dir fromDir, const char* from, Dir toBase, const std::string& toPath, int dir,
                           const std::string& leaf, int* openFile);

  bool verify_ = false;
  std::size_t copyPart_;
  std::atomic<const std::atomic<std::int32_t>*> stopCopies_{nullptr};
  // The devices whose folders proved to have neither rename flags nor hard links: names
  // there are reserved first.
  std::mutex reservingLock_;
  std::set<std::uint64_t> reservingDevices_;
  std::atomic<bool> anyReserving_{false};  // whether reservingDevices_ holds any
  ReservationLog* reservations_ = nullptr;
  // The process's file-creation mask; -1 when unknown. A new file whose permission bits
  // survive it needs no fchmod.
  int umask_ = -1;
};

}  // namespace zelmor::fs
