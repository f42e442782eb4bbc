#pragma once

#include <cerrno>

#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/fs/FileSystem.h"
#include "engine/journal/Journal.h"

namespace zelmor {

// Passes every operation to the layer below and writes each change into a run's journal
// before it is made: folders made and removed, files moved, copied and deleted, the
// folders where copies' temporaries may be, with what identifies every file produced.
// A change that fails is marked so. When a record cannot be written, no change is made
// from then on: each operation fails with fs::kNotJournaled and the run is told once.
class JournalingFileSystem final : public fs::FileSystem, private fs::ReservationLog {
 public:
  // `serial`: the serial the run gives the file it is placing, recorded with it.
  JournalingFileSystem(fs::FileSystem& inner, JournalWriter& journal, const std::int32_t* serial = nullptr)
      : inner_(inner), journal_(journal), serial_(serial) {
    inner_.WatchReservations(this);
  }
  ~JournalingFileSystem() override { inner_.WatchReservations(nullptr); }
  JournalingFileSystem(const JournalingFileSystem&) = delete;
  JournalingFileSystem& operator=(const JournalingFileSystem&) = delete;

  // Called once, on the run's thread, with the journal's error.
  void OnJournalFailure(std::function<void(int)> failed) { onFailure_ = std::move(failed); }
  int JournalFailure() const { return failure_; }

  int OpenFolder(fs::Dir base, const std::string& path, bool followLink, fs::Dir& out) override;
  void CloseFolder(fs::Dir dir) override;
  int IdentifyFolder(fs::Dir dir, fs::FolderId& id) override;
  int ListFolder(fs::Dir dir, std::vector<fs::Entry>& entries) override;
  int CreationTime(fs::Dir dir, const std::string& name, FileTime& time) override {
    return inner_.CreationTime(dir, name, time);
  }
  int Times(fs::Dir dir, const std::string& name, fs::FileTimes& times) override {
    return inner_.Times(dir, name, times);
  }
  int Identify(fs::Dir dir, const std::string& name, fs::FileIdentity& id) override {
    return inner_.Identify(dir, name, id);
  }
  // A rename of its own would go past the journal: a move (Move, written down) does it.
  int Rename(fs::Dir, const std::string&, fs::Dir, const std::string&) override { return EXDEV; }
  // Runs on worker threads: touches nothing of this layer's own.
  int ReadHead(fs::Dir dir, const std::string& name, std::size_t limit, std::vector<unsigned char>& head,
               std::int64_t& size) override {
    return inner_.ReadHead(dir, name, limit, head, size);
  }
  int OpenToRead(fs::Dir dir, const std::string& path, std::unique_ptr<fs::FileReader>& reader) override {
    return inner_.OpenToRead(dir, path, reader);
  }
  bool IsTaken(fs::Dir base, const std::string& path) override { return inner_.IsTaken(base, path); }
  int MakeFolder(fs::Dir base, const std::string& path) override;
  int RemoveFolder(fs::Dir base, const std::string& path) override;
  int Move(fs::Dir from, const std::string& name, fs::Dir toBase, const std::string& toPath) override {
    return JournaledMove(from, name, toBase, toPath, Naming::New);
  }
  // Written down as a move is; the layer below gives the name back.
  int Restore(fs::Dir from, const std::string& name, fs::Dir toBase, const std::string& toPath) override {
    return JournaledMove(from, name, toBase, toPath, Naming::Former);
  }
  int Copy(fs::Dir from, const std::string& name, fs::Dir toBase, const std::string& toPath,
           fs::FileIdentity& source) override;
  int Delete(fs::Dir dir, const std::string& name) override;
  int DeleteCopiedSource(fs::Dir dir, const std::string& name, const fs::FileIdentity& source) override;
  void SetVerifyCopies(bool verify) override { inner_.SetVerifyCopies(verify); }
  void StopCopiesWhen(const std::atomic<std::int32_t>* runState) override { inner_.StopCopiesWhen(runState); }
  int Flush(fs::Dir dir) override;
  bool CanPrepareCopies() const override { return inner_.CanPrepareCopies(); }
  // Runs on worker threads: touches nothing of this layer's own. Its temporaries were
  // written down by ExpectTemporaries before.
  void PrepareCopy(fs::Dir from, const std::string& name, fs::Dir toFolder, fs::PreparedCopy& out) override {
    inner_.PrepareCopy(from, name, toFolder, out);
  }
  void MakeCopiesDurable(const std::vector<fs::PreparedCopy*>& copies) override { inner_.MakeCopiesDurable(copies); }
  int PublishCopy(fs::PreparedCopy& copy, fs::Dir toBase, const std::string& toPath) override;
  void DiscardCopy(fs::PreparedCopy& copy) override { inner_.DiscardCopy(copy); }
  int ExpectTemporaries(fs::Dir folder) override;
  // Temporaries are no one's files and no change of the run's: their removal is not
  // written down, and an undo has nothing of it to bring back.
  std::uint64_t RemoveLeftTemporaries(fs::Dir folder) override {
    return failure_ != 0 ? 0 : inner_.RemoveLeftTemporaries(folder);
  }
  int DeleteTemporary(fs::Dir dir, const std::string& name) override {
    return failure_ != 0 ? fs::kNotJournaled : inner_.DeleteTemporary(dir, name);
  }
  // The layer below reserves names for this layer's changes, which the journal tells.
  void WatchReservations(fs::ReservationLog* log) override { (void)log; }

 private:
  // A folder opened during the run: the folder it was opened in (or none, for a path
  // that stands alone) and the path it was opened by; its number in the journal once a
  // record needed it.
  struct Node {
    std::size_t parent;
    std::string name;
    std::int32_t id = kNoFolder;
    bool identified = false;  // device and mount were asked for
    bool deviceKnown = false;
    std::uint64_t device = 0;
    std::uint64_t mount = 0;  // 0: unknown
    std::uint64_t inode = 0;
  };
  // Whether a move gives a file a new name (Move) or one it had (Restore).
  enum class Naming : std::uint8_t { New, Former };
  int JournaledMove(fs::Dir from, const std::string& name, fs::Dir toBase, const std::string& toPath, Naming naming);
  static constexpr std::size_t kNoNode = static_cast<std::size_t>(-1);
  std::size_t NodeOf(fs::Dir base);
  // A handle closed or handed out again no longer leads to the folder it was cached for.
  void Forget(fs::Dir dir);
  std::int32_t Declared(std::size_t node);
  JournalWriter::Place Where(fs::Dir base, const std::string& path);
  // Whether a record was written; a failure stops every change from now on.
  bool Written(int error);
  // The temporaries of copies into the folder of `toPath` may be left there.
  bool NoteTemporaries(fs::Dir toBase, const std::string& toPath);
  // How a move between two folders goes: a rename within one mount keeps the file; the
  // system refuses a rename between two mounts, of one file system too, and the move
  // copies.
  enum class Passage : std::uint8_t { Rename, Copy, Unknown };
  Passage MoveBetween(fs::Dir from, fs::Dir to);
  // The node of `dir`, its device and mount asked for once.
  std::size_t Identified(fs::Dir dir);
  // Keeps what the layer below said of a folder this layer opened.
  void Remember(std::size_t node, int error, const fs::FolderId& id);
  std::int64_t Serial() const { return serial_ != nullptr ? *serial_ : -1; }
  // A name reserved by the layer below for the change being made: written down before it
  // is taken, and its time once it is, so that an undo or the next run can remove it.
  int Reserving(fs::Dir toBase, const std::string& toPath) override;
  int Reserved(FileTime modified) override;
  // What identifies the file `name` of `from` about to be moved within its file system.
  fs::FileIdentity MovedIdentity(fs::Dir from, const std::string& name);

  fs::FileSystem& inner_;
  JournalWriter& journal_;
  const std::int32_t* serial_;
  std::function<void(int)> onFailure_;
  int failure_ = 0;
  std::vector<Node> nodes_;                        // every folder opened, for the run's life
  std::unordered_map<fs::Dir, std::size_t> open_;  // open handles and their folders
  std::size_t workingFolder_ = kNoNode;            // what paths relative to no handle are relative to
  // The two handles asked for last (a move's two folders), and their folders.
  fs::Dir lastDir_[2] = {fs::kNoDir, fs::kNoDir};
  std::size_t lastNode_[2] = {kNoNode, kNoNode};
  std::set<std::pair<std::size_t, std::string>> temporaries_;  // folders written down for temporaries
  // The numbers a folder's listing gave its files, and whether they proved to be the
  // files' own: a move within one file system keeps the file, so its number and the
  // folder's device identify it without another look at the disk.
  struct Listing {
    enum class Numbers : std::uint8_t { Untried, Own, NotOwn };
    // The files' names one after another, each file's name in it and its number, and a
    // table from the names' hashes to the files (index + 1, 0 where free): a listing is
    // kept without an allocation per file.
    struct File {
      std::uint32_t at, length;
      std::uint64_t number;
    };
    std::string names;
    std::vector<File> files;
    std::vector<std::uint32_t> table;
    Numbers numbers = Numbers::Untried;
    void Keep(const std::vector<fs::Entry>& entries);
    // The number listed for `name`, or null.
    const std::uint64_t* Number(std::string_view name) const;
  };
  // A folder may be listed on another thread than the walk's (the walk reads the next
  // folder ahead): the map is changed and searched under the lock; a folder's own
  // listing is used only by the thread that moves its files.
  std::mutex listingsMutex_;
  std::unordered_map<fs::Dir, Listing> listings_;
  // The file looked at last before a move: tries of other names for it need no new look.
  fs::Dir identifiedIn_ = fs::kNoDir;
  std::string identifiedName_;
  fs::FileIdentity identified_;
};

}  // namespace zelmor
