#pragma once

#include "engine/fs/FileSystem.h"

namespace zelmor::fs {

// A layer that hands every operation of the interface to the layer below it, each one by
// name: a layer or a test's stand-in built on it overrides what it changes and forwards
// the rest, and none is answered by a default of the interface instead of by the layer
// below (the interface has no defaults, so an operation added to it must be added here).
class ForwardingFileSystem : public FileSystem {
 public:
  explicit ForwardingFileSystem(FileSystem& inner) : inner_(inner) {}

  int OpenFolder(Dir base, const std::string& path, bool followLink, Dir& out) override {
    return inner_.OpenFolder(base, path, followLink, out);
  }
  void CloseFolder(Dir dir) override { inner_.CloseFolder(dir); }
  int IdentifyFolder(Dir dir, FolderId& id) override { return inner_.IdentifyFolder(dir, id); }
  int ListFolder(Dir dir, std::vector<Entry>& entries) override { return inner_.ListFolder(dir, entries); }
  int CreationTime(Dir dir, const std::string& name, FileTime& time) override {
    return inner_.CreationTime(dir, name, time);
  }
  int Times(Dir dir, const std::string& name, FileTimes& times) override { return inner_.Times(dir, name, times); }
  int Identify(Dir dir, const std::string& name, FileIdentity& id) override { return inner_.Identify(dir, name, id); }
  int ReadHead(Dir dir, const std::string& name, std::size_t limit, std::vector<unsigned char>& head,
               std::int64_t& size) override {
    return inner_.ReadHead(dir, name, limit, head, size);
  }
  int OpenToRead(Dir dir, const std::string& path, std::unique_ptr<FileReader>& reader) override {
    return inner_.OpenToRead(dir, path, reader);
  }
  bool IsTaken(Dir base, const std::string& path) override { return inner_.IsTaken(base, path); }
  int MakeFolder(Dir base, const std::string& path) override { return inner_.MakeFolder(base, path); }
  int RemoveFolder(Dir base, const std::string& path) override { return inner_.RemoveFolder(base, path); }
  int Move(Dir from, const std::string& name, Dir toBase, const std::string& toPath) override {
    return inner_.Move(from, name, toBase, toPath);
  }
  int Restore(Dir from, const std::string& name, Dir toBase, const std::string& toPath) override {
    return inner_.Restore(from, name, toBase, toPath);
  }
  int Rename(Dir from, const std::string& name, Dir toBase, const std::string& toPath) override {
    return inner_.Rename(from, name, toBase, toPath);
  }
  int Copy(Dir from, const std::string& name, Dir toBase, const std::string& toPath, FileIdentity& source) override {
    return inner_.Copy(from, name, toBase, toPath, source);
  }
  int Delete(Dir dir, const std::string& name) override { return inner_.Delete(dir, name); }
  int DeleteTemporary(Dir dir, const std::string& name) override { return inner_.DeleteTemporary(dir, name); }
  int DeleteCopiedSource(Dir dir, const std::string& name, const FileIdentity& source) override {
    return inner_.DeleteCopiedSource(dir, name, source);
  }
  void SetVerifyCopies(bool verify) override { inner_.SetVerifyCopies(verify); }
  void StopCopiesWhen(const std::atomic<std::int32_t>* runState) override { inner_.StopCopiesWhen(runState); }
  int Flush(Dir dir) override { return inner_.Flush(dir); }
  bool CanPrepareCopies() const override { return inner_.CanPrepareCopies(); }
  void PrepareCopy(Dir from, const std::string& name, Dir toFolder, PreparedCopy& out) override {
    inner_.PrepareCopy(from, name, toFolder, out);
  }
  void MakeCopiesDurable(const std::vector<PreparedCopy*>& copies) override { inner_.MakeCopiesDurable(copies); }
  int PublishCopy(PreparedCopy& copy, Dir toBase, const std::string& toPath) override {
    return inner_.PublishCopy(copy, toBase, toPath);
  }
  void DiscardCopy(PreparedCopy& copy) override { inner_.DiscardCopy(copy); }
  int ExpectTemporaries(Dir folder) override { return inner_.ExpectTemporaries(folder); }
  std::uint64_t RemoveLeftTemporaries(Dir folder) override { return inner_.RemoveLeftTemporaries(folder); }
  void WatchReservations(ReservationLog* log) override { inner_.WatchReservations(log); }

 protected:
  FileSystem& inner() const { return inner_; }

 private:
  FileSystem& inner_;
};

}  // namespace zelmor::fs
