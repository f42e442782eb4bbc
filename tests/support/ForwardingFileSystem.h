#pragma once

#include "engine/fs/FileSystem.h"
#include "engine/fs/NativeFileSystem.h"

namespace zelmor::test {

// Hands every operation to the real file-system layer; a test overrides the operations
// whose answers it wants to choose (times, faults, races).
class ForwardingFileSystem : public fs::FileSystem {
 public:
  int OpenFolder(fs::Dir base, const std::string& path, bool followLink, fs::Dir& out) override {
    return real.OpenFolder(base, path, followLink, out);
  }
  void CloseFolder(fs::Dir dir) override { real.CloseFolder(dir); }
  int IdentifyFolder(fs::Dir dir, fs::FolderId& id) override { return real.IdentifyFolder(dir, id); }
  int ListFolder(fs::Dir dir, std::vector<fs::Entry>& entries) override { return real.ListFolder(dir, entries); }
  int CreationTime(fs::Dir dir, const std::string& name, FileTime& time) override {
    return real.CreationTime(dir, name, time);
  }
  int ReadHead(fs::Dir dir, const std::string& name, std::size_t limit, std::vector<unsigned char>& head,
               std::int64_t& size) override {
    return real.ReadHead(dir, name, limit, head, size);
  }
  int OpenToRead(fs::Dir dir, const std::string& path, std::unique_ptr<fs::FileReader>& reader) override {
    return real.OpenToRead(dir, path, reader);
  }
  bool IsTaken(fs::Dir base, const std::string& path) override { return real.IsTaken(base, path); }
  int MakeFolder(fs::Dir base, const std::string& path) override { return real.MakeFolder(base, path); }
  int RemoveFolder(fs::Dir base, const std::string& path) override { return real.RemoveFolder(base, path); }
  int Move(fs::Dir from, const std::string& name, fs::Dir toBase, const std::string& toPath) override {
    return real.Move(from, name, toBase, toPath);
  }
  int Rename(fs::Dir from, const std::string& name, fs::Dir toBase, const std::string& toPath) override {
    return real.Rename(from, name, toBase, toPath);
  }
  int Copy(fs::Dir from, const std::string& name, fs::Dir toBase, const std::string& toPath,
           fs::FileIdentity& source) override {
    return real.Copy(from, name, toBase, toPath, source);
  }
  int Delete(fs::Dir dir, const std::string& name) override { return real.Delete(dir, name); }
  int DeleteCopiedSource(fs::Dir dir, const std::string& name, const fs::FileIdentity& source) override {
    return real.DeleteCopiedSource(dir, name, source);
  }
  int Flush(fs::Dir dir) override { return real.Flush(dir); }
  void SetVerifyCopies(bool verify) override { real.SetVerifyCopies(verify); }
  void StopCopiesWhen(const std::atomic<std::int32_t>* runState) override { real.StopCopiesWhen(runState); }
  // Copies written ahead go through this layer too, so that a test sees and can fail
  // them as a real run makes them; `copiesAhead` false makes runs copy one by one.
  bool CanPrepareCopies() const override { return copiesAhead && real.CanPrepareCopies(); }
  void PrepareCopy(fs::Dir from, const std::string& name, fs::Dir toFolder, fs::PreparedCopy& out) override {
    real.PrepareCopy(from, name, toFolder, out);
  }
  void MakeCopiesDurable(const std::vector<fs::PreparedCopy*>& copies) override { real.MakeCopiesDurable(copies); }
  int PublishCopy(fs::PreparedCopy& copy, fs::Dir toBase, const std::string& toPath) override {
    return real.PublishCopy(copy, toBase, toPath);
  }
  void DiscardCopy(fs::PreparedCopy& copy) override { real.DiscardCopy(copy); }
  void WatchReservations(fs::ReservationLog* log) override { real.WatchReservations(log); }

  bool copiesAhead = true;

  fs::NativeFileSystem real;
};

}  // namespace zelmor::test
