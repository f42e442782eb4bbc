#pragma once

#include <map>
#include <string>

#include "engine/fs/FileSystem.h"
#include "engine/journal/Journal.h"

namespace zelmor {

// Passes every operation to the layer below and adds each completed change to a run's
// journal: folders made and removed, files moved, copied and deleted, with the size and
// modification time of every file produced.
class JournalingFileSystem final : public fs::FileSystem {
 public:
  JournalingFileSystem(fs::FileSystem& inner, JournalWriter& journal) : inner_(inner), journal_(journal) {}

  int OpenFolder(fs::Dir base, const std::string& path, bool followLink, fs::Dir& out) override;
  void CloseFolder(fs::Dir dir) override;
  int IdentifyFolder(fs::Dir dir, fs::FolderId& id) override { return inner_.IdentifyFolder(dir, id); }
  int ListFolder(fs::Dir dir, std::vector<fs::Entry>& entries) override { return inner_.ListFolder(dir, entries); }
  int CreationTime(fs::Dir dir, const std::string& name, FileTime& time) override {
    return inner_.CreationTime(dir, name, time);
  }
  // Runs on worker threads: touches nothing of this layer's own.
  int ReadHead(fs::Dir dir, const std::string& name, std::size_t limit, std::vector<unsigned char>& head,
               std::int64_t& size) override {
    return inner_.ReadHead(dir, name, limit, head, size);
  }
  bool IsTaken(fs::Dir base, const std::string& path) override { return inner_.IsTaken(base, path); }
  int MakeFolder(fs::Dir base, const std::string& path) override;
  int RemoveFolder(fs::Dir base, const std::string& path) override;
  int Move(fs::Dir from, const std::string& name, fs::Dir toBase, const std::string& toPath) override;
  int Copy(fs::Dir from, const std::string& name, fs::Dir toBase, const std::string& toPath,
           fs::FileIdentity& source) override;
  int Delete(fs::Dir dir, const std::string& name) override;
  int DeleteCopiedSource(fs::Dir dir, const std::string& name, const fs::FileIdentity& source) override;
  void SetVerifyCopies(bool verify) override { inner_.SetVerifyCopies(verify); }
  int Flush(fs::Dir dir) override;
  bool CanPrepareCopies() const override { return inner_.CanPrepareCopies(); }
  // Runs on worker threads: touches nothing of this layer's own.
  void PrepareCopy(fs::Dir from, const std::string& name, fs::Dir toFolder, fs::PreparedCopy& out) override {
    inner_.PrepareCopy(from, name, toFolder, out);
  }
  void MakeCopiesDurable(const std::vector<fs::PreparedCopy*>& copies) override { inner_.MakeCopiesDurable(copies); }
  int PublishCopy(fs::PreparedCopy& copy, fs::Dir toBase, const std::string& toPath) override;
  void DiscardCopy(fs::PreparedCopy& copy) override { inner_.DiscardCopy(copy); }

 private:
  // An open folder's path, as it was opened, and as a journal field.
  struct Folder {
    std::string path;
    std::string escaped;
  };
  static Folder MakeFolderPaths(std::string path);
  const Folder& FolderOf(fs::Dir base);
  // Where `path` relative to `base` is, as the folder `base` was opened by and the path.
  JournalWriter::PathParts Where(fs::Dir base, const std::string& path);
  // `made`: the facts of a copy made ready ahead, when it has them.
  void AddProduced(JournalRecord::Kind kind, fs::Dir from, const std::string& name, fs::Dir toBase,
                   const std::string& toPath, const fs::PreparedCopy* made = nullptr);

  fs::FileSystem& inner_;
  JournalWriter& journal_;
  std::map<fs::Dir, Folder> folders_;  // open handles and the paths they were opened by
  Folder cwd_;  // the folder paths relative to no handle are relative to, once needed
};

}  // namespace zelmor
