#pragma once

#include <cerrno>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/fs/NativeFileSystem.h"

namespace zelmor::fs {

// One change that a run would make.
struct PlannedStep {
  enum class Kind { MakeFolder, RemoveFolder, Move, Copy, Delete };
  Kind kind;
  std::string from;  // the entry acted on, or the folder made or removed
  std::string to;    // the destination of a move or copy
  bool operator==(const PlannedStep&) const = default;
};

const char* PlannedStepVerb(PlannedStep::Kind kind);

// A file-system layer that reads the real disk but only records the changes: each
// change is kept as a planned step and remembered, so that later probes see the names
// it would have taken and freed, exactly as a real run would.
class PlanFileSystem final : public FileSystem {
 public:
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
  // A move back is planned as a move.
  int Restore(Dir from, const std::string& name, Dir toBase, const std::string& toPath) override {
    return Move(from, name, toBase, toPath);
  }
  int Copy(Dir from, const std::string& name, Dir toBase, const std::string& toPath,
           FileIdentity& source) override;
  int Delete(Dir dir, const std::string& name) override;
  int DeleteCopiedSource(Dir dir, const std::string& name, const FileIdentity& source) override;
  int Flush(Dir dir) override;
  // What a plan does not do: it renames nothing of its own (a move is planned as one),
  // copies nothing ahead, so has neither temporaries nor reservations, and has no copy
  // to read back or to stop (SetVerifyCopies and StopCopiesWhen change nothing in it).
  int Rename(Dir, const std::string&, Dir, const std::string&) override { return EXDEV; }
  void SetVerifyCopies(bool) override {}
  void StopCopiesWhen(const std::atomic<std::int32_t>*) override {}
  bool CanPrepareCopies() const override { return false; }
  void PrepareCopy(Dir, const std::string&, Dir, PreparedCopy& out) override { out.error = ENOTSUP; }
  void MakeCopiesDurable(const std::vector<PreparedCopy*>&) override {}
  int PublishCopy(PreparedCopy&, Dir, const std::string&) override { return ENOTSUP; }
  void DiscardCopy(PreparedCopy&) override {}
  int ExpectTemporaries(Dir) override { return 0; }
  std::uint64_t RemoveLeftTemporaries(Dir) override { return 0; }
  // Another run's temporary is no change of the run's to plan: none goes.
  int DeleteTemporary(Dir, const std::string&) override { return ENOTSUP; }
  void WatchReservations(ReservationLog*) override {}

  const std::vector<PlannedStep>& Steps() const { return steps_; }
  // From now on each step is handed to `sink` as it is planned and not kept in Steps(),
  // so that a plan of a million steps is printed without holding them all.
  void HandStepsTo(std::function<void(const PlannedStep&)> sink) { sink_ = std::move(sink); }

 private:
  std::string Resolve(Dir base, const std::string& path) const;
  // The text by which the plan knows a path: names compared as the file system of their
  // folder compares them, so that "img_1.jpg" takes "IMG_1.JPG" where case is ignored.
  std::string Key(const std::string& path);
  bool Taken(const std::string& path);
  void Add(const std::string& path);
  void Drop(const std::string& path);

  NativeFileSystem real_;
  // Held by every operation that reads or changes the plan: OpenToRead also runs on the
  // threads that read capture dates ahead of the walk.
  std::mutex mutex_;
  // Folders the plan has made exist only here; their handles count down from kFirstPlanned.
  static constexpr Dir kFirstPlanned = -1000;
  std::map<Dir, std::string> planned_;
  Dir nextPlanned_ = kFirstPlanned;
  std::map<std::string, bool> ignoresCase_;  // by folder path
  // Keys of the names the plan has made and freed.
  std::set<std::string> added_;
  std::set<std::string> removed_;
  // What a planned move or copy would put under a name (by its key): the file it takes,
  // which is read in its place.
  std::map<std::string, std::string> placedFrom_;
  // The real file a path leads to once the plan is made: its source where the plan put
  // one there; empty where the plan removed what was there.
  std::optional<std::string> RealPathOf(const std::string& full);
  void Planned(PlannedStep step);
  std::vector<PlannedStep> steps_;
  std::function<void(const PlannedStep&)> sink_;
};

}  // namespace zelmor::fs
