#pragma once

#include <signal.h>

#include <cerrno>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "engine/fs/ForwardingFileSystem.h"
#include "support/HookedFileSystem.h"

namespace zelmor::test {

// Counts file-system calls and kills the process as call number `killAt` returns, before
// its caller sees the answer.
struct Countdown {
  long killAt = 0;
  std::atomic<long> calls{0};
  void Tick() {
    if (++calls == killAt) ::raise(SIGKILL);
  }
};

// The points inside the native layer's operations: a copy's data written, a name reserved
// where the file system has neither rename flags nor links, a rename made (of a
// published copy, or a move's second half).
class InnerPoints final : public test::HookedFileSystem {
 public:
  explicit InnerPoints(Countdown& countdown) : countdown_(countdown) {}

 protected:
  void CopyWritten(int copy) override {
    HookedFileSystem::CopyWritten(copy);
    countdown_.Tick();
  }
  int RenameNoReplace(fs::Dir fromDir, const char* from, fs::Dir toDir, const char* to) override {
    const int err = HookedFileSystem::RenameNoReplace(fromDir, from, toDir, to);
    countdown_.Tick();
    return err;
  }
  // Both sides of the reservation's record: the empty file made, then told.
  void ReservationMade() override { countdown_.Tick(); }
  void NameReserved() override { countdown_.Tick(); }

 private:
  Countdown& countdown_;
};

// Every call of the layer the journal sits on, each a kill point.
class KillingFileSystem final : public fs::ForwardingFileSystem {
 public:
  KillingFileSystem(fs::FileSystem& inner, Countdown& countdown)
      : fs::ForwardingFileSystem(inner), inner_(inner), c_(countdown) {}

  int OpenFolder(fs::Dir base, const std::string& path, bool followLink, fs::Dir& out) override {
    return After(inner_.OpenFolder(base, path, followLink, out));
  }
  void CloseFolder(fs::Dir dir) override {
    inner_.CloseFolder(dir);
    c_.Tick();
  }
  int IdentifyFolder(fs::Dir dir, fs::FolderId& id) override { return After(inner_.IdentifyFolder(dir, id)); }
  int ListFolder(fs::Dir dir, std::vector<fs::Entry>& entries) override { return After(inner_.ListFolder(dir, entries)); }
  int CreationTime(fs::Dir dir, const std::string& name, FileTime& time) override {
    return After(inner_.CreationTime(dir, name, time));
  }
  int Times(fs::Dir dir, const std::string& name, fs::FileTimes& times) override {
    return After(inner_.Times(dir, name, times));
  }
  int Identify(fs::Dir dir, const std::string& name, fs::FileIdentity& id) override {
    return After(inner_.Identify(dir, name, id));
  }
  int ReadHead(fs::Dir dir, const std::string& name, std::size_t limit, std::vector<unsigned char>& head,
               std::int64_t& size) override {
    return After(inner_.ReadHead(dir, name, limit, head, size));
  }
  int OpenToRead(fs::Dir dir, const std::string& path, std::unique_ptr<fs::FileReader>& reader) override {
    return After(inner_.OpenToRead(dir, path, reader));
  }
  bool IsTaken(fs::Dir base, const std::string& path) override { return After(inner_.IsTaken(base, path)); }
  int MakeFolder(fs::Dir base, const std::string& path) override { return After(inner_.MakeFolder(base, path)); }
  int RemoveFolder(fs::Dir base, const std::string& path) override { return After(inner_.RemoveFolder(base, path)); }
  int Move(fs::Dir from, const std::string& name, fs::Dir toBase, const std::string& toPath) override {
    return After(inner_.Move(from, name, toBase, toPath));
  }
  int Restore(fs::Dir from, const std::string& name, fs::Dir toBase, const std::string& toPath) override {
    return After(inner_.Restore(from, name, toBase, toPath));
  }
  // With `refuseRenames`, a rename that keeps the file is refused as between two mounts
  // of one disk, and the run moves the file by its other way, as on a layer without such
  // renames.
  int Rename(fs::Dir from, const std::string& name, fs::Dir toBase, const std::string& toPath) override {
    return After(refuseRenames ? EXDEV : inner_.Rename(from, name, toBase, toPath));
  }
  bool refuseRenames = false;
  int Copy(fs::Dir from, const std::string& name, fs::Dir toBase, const std::string& toPath,
           fs::FileIdentity& source) override {
    return After(inner_.Copy(from, name, toBase, toPath, source));
  }
  int Delete(fs::Dir dir, const std::string& name) override { return After(inner_.Delete(dir, name)); }
  int DeleteTemporary(fs::Dir dir, const std::string& name) override {
    return After(inner_.DeleteTemporary(dir, name));
  }
  int DeleteCopiedSource(fs::Dir dir, const std::string& name, const fs::FileIdentity& source) override {
    return After(inner_.DeleteCopiedSource(dir, name, source));
  }
  int Flush(fs::Dir dir) override { return After(inner_.Flush(dir)); }
  void SetVerifyCopies(bool verify) override { inner_.SetVerifyCopies(verify); }
  void StopCopiesWhen(const std::atomic<std::int32_t>* runState) override { inner_.StopCopiesWhen(runState); }
  bool CanPrepareCopies() const override { return inner_.CanPrepareCopies(); }
  void PrepareCopy(fs::Dir from, const std::string& name, fs::Dir toFolder, fs::PreparedCopy& out) override {
    inner_.PrepareCopy(from, name, toFolder, out);
    c_.Tick();
  }
  void MakeCopiesDurable(const std::vector<fs::PreparedCopy*>& copies) override {
    inner_.MakeCopiesDurable(copies);
    c_.Tick();
  }
  int PublishCopy(fs::PreparedCopy& copy, fs::Dir toBase, const std::string& toPath) override {
    return After(inner_.PublishCopy(copy, toBase, toPath));
  }
  void DiscardCopy(fs::PreparedCopy& copy) override {
    inner_.DiscardCopy(copy);
    c_.Tick();
  }
  int ExpectTemporaries(fs::Dir folder) override { return After(inner_.ExpectTemporaries(folder)); }
  void WatchReservations(fs::ReservationLog* log) override { inner_.WatchReservations(log); }

 private:
  template <typename T>
  T After(T result) {
    c_.Tick();
    return result;
  }
  fs::FileSystem& inner_;
  Countdown& c_;
};

}  // namespace zelmor::test
