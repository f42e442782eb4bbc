#include "engine/journal/UndoJournal.h"

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <map>
#include <set>

#include "engine/AsciiCase.h"
#include "engine/journal/JournalRetention.h"
#include "engine/platform/Platform.h"
#include "engine/platform/RecordFile.h"

namespace zelmor {

namespace {

using Kind = JournalRecord::Kind;

// The journal's folders, opened as the run opened them: from a path that stands alone,
// then name by name through handles, never following a link below it. Paths of any
// length work, and a folder replaced by a link since the run is not entered.
class Folders {
 public:
  Folders(const JournalContents& journal, fs::FileSystem& fs) : journal_(journal), fs_(fs) {}

  // The folder that a record's path is relative to; kCurrentDir for a path alone.
  int Open(std::int32_t id, fs::Dir& dir) {
    if (id == kNoFolder) {
      dir = fs::kCurrentDir;
      return 0;
    }
    if (id < 0 || static_cast<std::size_t>(id) >= journal_.folders.size()) return ENOENT;
    if (const auto it = open_.find(id); it != open_.end()) {
      dir = it->second.get();
      return 0;
    }
    // Down from the nearest folder open already, or from the top.
    std::vector<std::int32_t> chain;
    for (std::int32_t at = id; at != kNoFolder && open_.count(at) == 0; at = journal_.Folder(at).parent) {
      chain.push_back(at);
      if (journal_.Folder(at).parent >= at) return ENOENT;  // not a chain this journal can make
    }
    fs::Dir base = journal_.Folder(chain.back()).parent == kNoFolder ? fs::kCurrentDir
                                                                       : open_.at(journal_.Folder(chain.back()).parent).get();
    fs::FolderHandle passing;  // a level held only until the next is open
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      const JournalFolder& f = journal_.Folder(*it);
      fs::Dir next = fs::kNoDir;
      if (const int err = fs_.OpenFolder(base, f.name, f.parent == kNoFolder, next)) return err;
      fs::FolderHandle handle(fs_, next);
      base = next;
      // Few handles stay open, however deep the tree: a chain of thousands of folders
      // would otherwise use up the process's descriptors.
      if (open_.size() < kKeptOpen || *it == id) {
        open_.emplace(*it, std::move(handle));
        passing.Reset();
      } else {
        passing = std::move(handle);
      }
    }
    dir = base;
    return 0;
  }

  // Folders opened below `id` may have been removed and made again: forget them.
  void Forget() { open_.clear(); }

 private:
  static constexpr std::size_t kKeptOpen = 256;
  const JournalContents& journal_;
  fs::FileSystem& fs_;
  std::map<std::int32_t, fs::FolderHandle> open_;
};

// What is at a place now.
enum class Found { Absent, Present, NoFolder };

struct Place {
  fs::Dir dir = fs::kNoDir;
  const std::string* name = nullptr;
  std::string path;  // for people
  Found found = Found::Absent;
  fs::FileIdentity id;  // size -1 when present but not identified
};

Place Look(Folders& folders, const JournalContents& journal, fs::FileSystem& fs, std::int32_t folder,
           const std::string& name) {
  Place p;
  p.name = &name;
  p.path = journal.FullPath(folder, name);
  if (folders.Open(folder, p.dir) != 0) {
    p.found = Found::NoFolder;
    return p;
  }
  const int err = fs.Identify(p.dir, name, p.id);
  if (err == 0) {
    p.found = Found::Present;
  } else if (err == ENOENT || err == ENOTDIR) {
    p.found = Found::Absent;
  } else {
    // A layer that cannot tell (a plan) or an entry that cannot be looked at: its name
    // decides, and its identity stays unknown.
    p.id = fs::FileIdentity{};
    p.found = fs.IsTaken(p.dir, name) ? Found::Present : Found::Absent;
  }
  return p;
}

bool SameFile(const fs::FileIdentity& a, const fs::FileIdentity& b) {
  return (a.device != 0 || a.inode != 0) && a.device == b.device && a.inode == b.inode;
}

// Whether the file found is the one a move record names: the same file, which a rename
// keeps; or its copy, made where the move had to copy (another file system, another
// mount of the same one), which keeps the size and, to the precision of the file system
// (two seconds on FAT), the modification time.
bool IsRecordedFile(const JournalRecord& r, const fs::FileIdentity& found) {
  return (r.device != 0 || r.inode != 0) && r.device == found.device && r.inode == found.inode;
}

// Whether two modification times are one, as a file system keeps it: FAT keeps two
// seconds, and a FUSE mount may show the time it was given until it reads its own back.
// A copy edited since gets the time of the edit, far from its source's.
bool SameTimeOnDisk(FileTime a, FileTime b) {
  const std::int64_t ns = (a.sec - b.sec) * 1000000000LL + (a.nsec - b.nsec);
  return ns > -2000000000LL && ns < 2000000000LL;
}

// Whether a time found on the disk is the one recorded as the destination keeps it. FAT
// and exFAT keep local times from 1980 to 2107: a time outside that becomes another once
// the file system has it, clamped to an end of the range (exFAT through exfat-fuse, after
// a remount: 1970 becomes 1980-01-01) or with its year wrapped by 128 (fusefat at once:
// 1970 becomes 2098, 2200 becomes 2072; exfat-fuse: 2200 becomes 2071-12-31). Such a
// time is compared with what those drivers make of it, its zone and a day of slack
// allowed; a time inside the range is compared as it is.
bool SameTimeAsKept(FileTime recorded, FileTime found) {
  if (SameTimeOnDisk(recorded, found)) return true;
  constexpr std::int64_t kDay = 86400, kZone = 14 * 3600, kSlack = 2;
  constexpr std::int64_t kFirst = 315532800;   // 1980-01-01 00:00:00 UTC
  constexpr std::int64_t kLast = 4354819199;   // 2107-12-31 23:59:59 UTC
  const std::int64_t t = recorded.sec, f = found.sec;
  const bool early = t < kFirst + kZone, late = t > kLast - kZone;
  if (!early && !late) return false;
  if (early && std::llabs(f - kFirst) <= kZone + kSlack) return true;
  if (late && std::llabs(f - kLast) <= kZone + kSlack) return true;
  using namespace std::chrono;
  const sys_days day{days{t >= 0 ? t / kDay : (t - kDay + 1) / kDay}};
  const std::int64_t timeOfDay = t - day.time_since_epoch().count() * kDay;
  const year_month_day date{day};
  const int offset = static_cast<int>(date.year()) - 1980;
  const int wrapped = 1980 + ((offset % 128) + 128) % 128;
  // A 29 February of a year whose wrap is no leap year is taken as the 28th.
  year_month_day moved{year{wrapped}, date.month(), date.day()};
  if (!moved.ok()) moved = year_month_day{year{wrapped}, date.month(), std::chrono::day{28}};
  const std::int64_t at = sys_days{moved}.time_since_epoch().count() * kDay + timeOfDay;
  return std::llabs(f - at) <= kDay + kSlack;
}

bool IsMovedFile(const JournalRecord& r, const fs::FileIdentity& found) {
  if (!found.Known()) return true;
  // A move within one file system records the file's number alone: it keeps it.
  if (r.size < 0) return IsRecordedFile(r, found) || (r.device == 0 && r.inode == 0);  // nothing else: the name decides
  // A move that may have copied records the size and time too, and they decide: once
  // its source was deleted, a file saved later may be given the source's number again.
  return r.size == found.size &&
         (std::llabs(r.modified.sec - found.modified.sec) <= 2 || SameTimeAsKept(r.modified, found.modified));
}

// Whether the file under a source's name is still the one the run read, as the journal
// recorded it: its number, size and times. A number alone proves nothing: another card in
// the same reader, or a file saved after the source was deleted, may be given it again.
bool IsRecordedSource(const JournalRecord& r, std::int64_t size, const fs::FileIdentity& found) {
  return r.sourceTimesKnown && found.Known() && (r.device != 0 || r.inode != 0) && found.device == r.device &&
         found.inode == r.inode && found.size == size && found.modified == r.sourceModified &&
         found.changed == r.sourceChanged;
}

// Whether a copy is as the run made it; a copy whose facts were not recorded (a run
// killed as it made it) is compared with its source, which it was made like.
bool IsRunsCopy(const JournalRecord& r, const Place& copy, const Place* source) {
  if (!copy.id.Known()) return true;
  if (r.size >= 0) return copy.id.size == r.size && SameTimeAsKept(r.modified, copy.id.modified);
  return source != nullptr && source->found == Found::Present && source->id.Known() &&
         copy.id.size == source->id.size && SameTimeAsKept(source->id.modified, copy.id.modified);
}

class Undo {
 public:
  Undo(const JournalContents& journal, fs::FileSystem& fs) : j_(journal), fs_(fs), folders_(journal, fs) {}

  UndoOutcome Run() {
    out_.mayBeIncomplete = j_.version == 1 && !j_.complete;
    for (std::size_t i = j_.RecordCount(); i-- > 0;) {
      if (j_.KindOf(i) != Kind::Temporaries) {
        lastChange_ = i;
        break;
      }
    }
    // Reservations first: a name still held by one is no copy or moved file of the run.
    out_.temporariesRemoved += RemoveReservations();
    for (std::size_t i = j_.RecordCount(); i-- > 0;) {
      const JournalRecord r = j_.Record(i);
      if (r.failed) continue;
      switch (r.kind) {
        case Kind::RemoveFolder: MakeAgain(r); break;
        case Kind::MakeFolder: RemoveAgain(r); break;
        case Kind::Move: MoveBack(r, i); break;
        case Kind::Delete: BringBackDeleted(r, i); break;
        case Kind::Copy: DeleteCopy(r, i); break;
        case Kind::Temporaries: out_.temporariesRemoved += RemoveTemporariesIn(r); break;
        case Kind::Undone: break;
      }
    }
    // A record that could not be read again was not undone, so neither is the run.
    if (j_.readAgainError != 0) Leave(j_.indexedPath, "read the journal again", j_.readAgainError);
    return std::move(out_);
  }

  // Removes the names the run reserved and never filled: only an empty file whose time
  // is the one the reservation had, and only while its name still leads to it.
  std::uint64_t RemoveReservations() {
    std::uint64_t removed = 0;
    for (const JournalReservation& r : j_.reservations) {
      if (r.folder == -2 || !(r.made || CutWhileReserving(r))) continue;
      const Place p = Look(folders_, j_, fs_, r.folder, r.name);
      if (p.found != Found::Present || !p.id.Known() || p.id.size != 0) continue;
      if (r.made ? p.id.modified != r.modified : !StampedAsItWasMade(r, p.id.modified)) continue;
      if (!ProvedUnfilled(r, p.id)) continue;
      if (fs_.DeleteCopiedSource(p.dir, *p.name, p.id) == 0) ++removed;
    }
    return removed;
  }

  // Whether the journal and the disk prove that the empty file under a reserved name is
  // the reservation and not the file put in its place, which may be empty too (an empty
  // photo moved, a copy of an empty file) and may have the reservation's very time where
  // the file system keeps whole seconds. Never the time alone: what the reservation's
  // record put there had bytes, so an empty file is not it; or that record's source is
  // still under its name as recorded, so nothing was renamed over the reservation from
  // there (a copy leaves its source, which then holds the same no bytes). An empty file
  // that has the time of the empty copy the record made is left to that record's undo,
  // which deletes it as the copy it may be.
  bool ProvedUnfilled(const JournalReservation& reservation, const fs::FileIdentity& found) {
    // Cut before the reservation was written down: the rename over it comes only after.
    if (!reservation.made) return true;
    if (reservation.record < 0 || static_cast<std::size_t>(reservation.record) >= j_.RecordCount()) return false;
    const JournalRecord r = j_.Record(static_cast<std::size_t>(reservation.record));
    if (r.size > 0) return true;
    const Place source = Look(folders_, j_, fs_, r.pathFolder, r.path);
    if (source.found != Found::Present || !source.id.Known()) return false;
    if (r.kind == Kind::Copy) {
      return r.size < 0 || (source.id.size == 0 && !SameTimeOnDisk(found.modified, r.modified));
    }
    if (r.size < 0) return IsRecordedFile(r, source.id);
    return source.id.size == 0 && SameTimeOnDisk(source.id.modified, r.sourceTimesKnown ? r.sourceModified : r.modified);
  }

  // A run cut between the making of a reservation and the record of it: the journal ends
  // on the reservation, whose change was not marked failed. The empty file under its name
  // may then be the run's, or one that was there first and made the making fail.
  bool CutWhileReserving(const JournalReservation& r) const {
    return r.last && r.askedKnown && r.record >= 0 && static_cast<std::size_t>(r.record) < j_.RecordCount() &&
           !j_.FailedAt(static_cast<std::size_t>(r.record));
  }

  // Whether an empty file was made as the reservation was: one that was there first is
  // older than the moment the run was about to make its own. FAT stamps even seconds,
  // network file systems whole ones, and a server's clock may run a little apart; a file
  // stamped further off stays, and its record's undo reports it. An empty file another
  // made within those two seconds would go too: it holds nothing, and a run that was
  // reserving it finds its reservation gone and takes the next name.
  static bool StampedAsItWasMade(const JournalReservation& r, FileTime modified) {
    const std::int64_t ns = (modified.sec - r.asked.sec) * 1000000000LL + (modified.nsec - r.asked.nsec);
    return ns >= -2000000000LL && ns <= 30000000000LL;
  }

  // Whether change `i` is the one a cut run was making when it was cut: the journal has
  // no end and no change after it.
  bool InFlight(std::size_t i) const { return !j_.complete && i == lastChange_; }

  // Whether a file found where change `i` put its file may be that file stamped by the
  // rename over its reservation (FAT through FUSE stamps a renamed file with that moment),
  // the run cut before it gave the file its own time back: the journal ends on that change
  // and on its reservation, made, and the file is stamped as the rename would have
  // stamped it, not well before. fusefat's stamp is its two-second step below the moment,
  // seen up to four seconds before the clock the journal read.
  bool StampedByItsRename(std::size_t i, const fs::FileIdentity& found) const {
    if (!InFlight(i) || j_.reservations.empty() || !found.Known()) return false;
    const JournalReservation& last = j_.reservations.back();
    if (!last.made || !last.askedKnown || last.record != static_cast<std::int64_t>(i)) return false;
    const std::int64_t ns = (found.modified.sec - last.asked.sec) * 1000000000LL + (found.modified.nsec - last.asked.nsec);
    return ns >= -4000000000LL && ns <= 30000000000LL;
  }

  std::uint64_t RemoveTemporariesIn(const JournalRecord& r) {
    if (j_.head.process == 0) return 0;
    fs::Dir parent = fs::kNoDir;
    if (folders_.Open(r.pathFolder, parent) != 0) return 0;
    fs::Dir dir = parent;
    fs::FolderHandle handle;
    if (!r.path.empty()) {
      if (fs_.OpenFolder(parent, r.path, false, dir) != 0) return 0;
      handle = fs::FolderHandle(fs_, dir);
    }
    std::vector<fs::Entry> entries;
    if (fs_.ListFolder(dir, entries) != 0) return 0;
    std::uint64_t removed = 0;
    for (const fs::Entry& e : entries) {
      if (e.kind != fs::EntryKind::File || !fs::IsTemporaryOf(e.name, j_.head.process)) continue;
      // Another run of that number (in another process namespace, on another machine)
      // may be writing it.
      if (fs_.DeleteTemporary(dir, e.name) == 0) ++removed;
    }
    return removed;
  }

 private:
  void Leave(const std::string& path, std::string action, int error) {
    out_.left.push_back(RunFailure{path, std::move(action), error});
  }

  void MakeAgain(const JournalRecord& r) {
    fs::Dir dir = fs::kNoDir;
    const int openErr = folders_.Open(r.pathFolder, dir);
    const int err = openErr != 0 ? openErr : fs_.MakeFolder(dir, r.path);
    if (err == 0) {
      ++out_.foldersMade;
    } else if (err != EEXIST) {
      Leave(j_.FullPath(r.pathFolder, r.path), "make the removed folder again", err);
    }
  }

  void RemoveAgain(const JournalRecord& r) {
    fs::Dir dir = fs::kNoDir;
    if (folders_.Open(r.pathFolder, dir) != 0) return;
    // Only while empty again: whatever else is in it now stays.
    if (fs_.RemoveFolder(dir, r.path) == 0) {
      ++out_.foldersRemoved;
      folders_.Forget();
    }
  }

  // Moves the file at `from` back to `to`, never over anything and never into a folder
  // that is not there: a missing folder may be a drive that is not mounted.
  void MoveBack(const Place& from, const Place& to) {
    if (to.found == Found::NoFolder) {
      Leave(from.path, "move back to " + to.path + ": the folder it came from is not there", ENOENT);
      return;
    }
    // Back by the name the run took it from, whatever the layer would give a new file.
    const int err = fs_.Restore(from.dir, *from.name, to.dir, *to.name);
    if (err == 0) {
      ++out_.restored;
    } else if (err == ENOENT && !fs_.IsTaken(from.dir, *from.name)) {
      Leave(from.path, "move back to " + to.path + ": no longer there", err);
    } else if (err == ENOENT) {
      Leave(from.path, "move back to " + to.path + ": the folder it came from is not there", err);
    } else {
      Leave(from.path, "move back to " + to.path + (err == EEXIST ? ": that path is taken" : ""), err);
    }
  }

  // The name a file passes through on its way back to a name that differs from its own in
  // case alone: beside it, and following from the record alone, so that an undo cut between
  // the two renames finds the file there.
  static std::string PassingName(const std::string& name) {
    const std::size_t slash = platform::LastSeparator(name);
    const std::size_t leaf = slash == std::string::npos ? 0 : slash + 1;
    return name.substr(0, leaf) + ".zelmor-case-" + name.substr(leaf);
  }

  // Gives a file back its old name where the two differ in case alone. A file system that
  // ignores case may refuse that rename as a name taken (exFAT through FUSE), the name
  // leading to the file itself: the file then goes back through a free name beside it.
  void MoveBackToOtherCase(const Place& at, const Place& source) {
    const int err = fs_.Restore(at.dir, *at.name, source.dir, *source.name);
    if (err == 0) {
      ++out_.restored;
      return;
    }
    if (err != EEXIST) {
      Leave(at.path, "move back to " + source.path, err);
      return;
    }
    const std::string passing = PassingName(*source.name);
    if (const int first = fs_.Restore(at.dir, *at.name, source.dir, passing)) {
      Leave(at.path, "move back to " + source.path + " through " + passing + (first == EEXIST ? ": that path is taken" : ""),
            first);
      return;
    }
    if (const int second = fs_.Restore(source.dir, passing, source.dir, *source.name)) {
      Leave(j_.FullPath(kNoFolder, source.path.substr(0, source.path.size() - source.name->size()) + passing),
            "move back to " + source.path, second);
      return;
    }
    ++out_.restored;
  }

  void MoveBack(const JournalRecord& r, std::size_t i) {
    // A move of a file onto its own name moved nothing: the name is the file's, and trying
    // it is how the run learns that it is taken. Its failure may be unwritten (the run cut
    // as the rename refused), and the file found under both names is then no second name
    // to remove nor a file to put back: it is the only copy, where it always was.
    if (j_.FullPath(r.pathFolder, r.path) == j_.FullPath(r.targetFolder, r.target)) return;
    const Place at = Look(folders_, j_, fs_, r.targetFolder, r.target);
    const Place source = Look(folders_, j_, fs_, r.pathFolder, r.path);
    if (at.found != Found::Present) {
      // Never moved, or moved back already; or taken away since the run; or left by an
      // undo cut between the two renames that give a name back its old case.
      // Where names differ in case alone, a look-up may find the old name by an entry the
      // system still remembers under it (a FUSE mount's cache): only the listing tells.
      const bool caseOnly =
          EqualsIgnoreAsciiCase(j_.FullPath(r.pathFolder, r.path), j_.FullPath(r.targetFolder, r.target));
      if (source.found == Found::Present && !(caseOnly && !Listed(source))) return;
      const std::string passing = PassingName(r.path);
      const Place through = caseOnly ? Look(folders_, j_, fs_, r.pathFolder, passing) : Place{};
      if (through.found == Found::Present && through.id.Known() && IsMovedFile(r, through.id)) {
        MoveBack(through, source);
      } else {
        Leave(at.path, "move back to " + source.path + ": no longer there", ENOENT);
      }
      return;
    }
    const bool ours = IsMovedFile(r, at.id) || (r.size >= 0 && at.id.size == r.size && StampedByItsRename(i, at.id));
    if (source.found == Found::Present && !BothNamesListed(at, source)) {
      // Names that differ in case alone, on a file system that ignores case: both lead to
      // the one entry the file has, the only copy, which is neither a second name nor a copy
      // to remove. Back to its old name where the rename was made; where it was not, it has
      // that name still.
      if (!Listed(source)) MoveBackToOtherCase(at, source);
      return;
    }
    if (source.found == Found::Present) {
      if (SameFile(at.id, source.id)) {
        // Cut between the second name and the removal of the first: one file, two names.
        if (const int err = DeleteJudged(at); err == 0) {
          ++out_.restored;
        } else {
          Leave(at.path, "remove the second name of " + source.path, err);
        }
      } else if (ours && at.id.Known() && (r.device != 0 || r.inode != 0) && !IsRecordedFile(r, at.id)) {
        // A move to another file system whose source stayed: what it left is a copy of
        // it, which goes as any copy whose source is there does.
        DeleteCopyOf(at, r, source);
      } else if (ours) {
        Leave(at.path, "move back to " + source.path + ": that path is taken", EEXIST);
      } else if (!InFlight(i)) {
        // The move was made and its source stayed (it could not be deleted after its
        // copy): the file there is that copy, changed since the run, or another's put
        // in its place. Either way the undo cannot say the change is undone.
        Leave(at.path, "delete the copy: changed since the run", kChangedSinceRun);
      }
      // Otherwise the move the run was cut in never happened, and the file there is another's.
      return;
    }
    if (!ours) {
      Leave(at.path, "move back to " + source.path + ": another file has this name since the run", kChangedSinceRun);
      return;
    }
    MoveBack(at, source);
  }

  // Whether the folder of `p` lists an entry of exactly its name: where case is ignored, a
  // name found by a look-up may be another spelling of an entry.
  bool Listed(const Place& p) {
    std::vector<fs::Entry> entries;
    if (fs_.ListFolder(p.dir, entries) != 0) return false;
    return std::any_of(entries.begin(), entries.end(), [&](const fs::Entry& e) { return e.name == *p.name; });
  }

  // Whether two names that lead to one file are two entries of it (links), not two
  // spellings of one entry; names that are not alike but for case are always two.
  bool BothNamesListed(const Place& a, const Place& b) {
    if (!EqualsIgnoreAsciiCase(a.path, b.path)) return true;
    return Listed(a) && Listed(b);
  }

  // Whether two files hold the same bytes, read through the layer from start to end, in
  // full; a file that cannot be opened or read leaves the answer unknown (its reason in
  // `error`).
  enum class Bytes { Same, Differ, Unread };
  Bytes CompareBytes(const Place& a, const Place& b, int& error) {
    if (a.id.size != b.id.size) return Bytes::Differ;
    std::unique_ptr<fs::FileReader> ra, rb;
    if ((error = fs_.OpenToRead(a.dir, *a.name, ra)) != 0 || (error = fs_.OpenToRead(b.dir, *b.name, rb)) != 0) {
      return Bytes::Unread;
    }
    constexpr std::size_t kChunk = 1 << 20;
    if (bufferA_.size() < kChunk) {
      bufferA_.resize(kChunk);
      bufferB_.resize(kChunk);
    }
    std::size_t gotA = 0, gotB = 0;  // bytes read and not yet compared
    for (;;) {
      std::size_t n = 0;
      if (gotA < kChunk && (error = ra->Read(bufferA_.data() + gotA, kChunk - gotA, n)) != 0) return Bytes::Unread;
      const bool endA = n == 0;
      gotA += n;
      n = 0;
      if (gotB < kChunk && (error = rb->Read(bufferB_.data() + gotB, kChunk - gotB, n)) != 0) return Bytes::Unread;
      const bool endB = n == 0;
      gotB += n;
      const std::size_t common = std::min(gotA, gotB);
      if (std::memcmp(bufferA_.data(), bufferB_.data(), common) != 0) return Bytes::Differ;
      std::memmove(bufferA_.data(), bufferA_.data() + common, gotA - common);
      std::memmove(bufferB_.data(), bufferB_.data() + common, gotB - common);
      gotA -= common;
      gotB -= common;
      if (endA && endB) return gotA == 0 && gotB == 0 ? Bytes::Same : Bytes::Differ;
      if ((endA && gotA == 0 && gotB > 0) || (endB && gotB == 0 && gotA > 0)) return Bytes::Differ;
    }
  }

  // Deletes a copy whose source is there, only while the bytes it holds exist at the
  // source now: the source is the very file the run read, or holds the same bytes, read
  // in full. A copy or a source whose identity the layer cannot tell, or a source that
  // cannot be read, proves nothing: the copy stays, and the undo says why.
  void DeleteCopyOf(const Place& copy, const JournalRecord& r, const Place& source) {
    if (!copy.id.Known()) {
      Leave(copy.path, "delete the copy: what it is cannot be told, so it stays", kIdentityUnknown);
      return;
    }
    if (!source.id.Known()) {
      Leave(copy.path, "delete the copy: what its source " + source.path + " is cannot be told, so the copy stays",
            kIdentityUnknown);
      return;
    }
    if (!IsRecordedSource(r, copy.id.size, source.id)) {
      int error = 0;
      switch (CompareBytes(copy, source, error)) {
        case Bytes::Same: break;
        case Bytes::Differ:
          Leave(copy.path,
                "delete the copy: its source " + source.path + " is not the file that was copied, so the copy stays",
                kSourceNotCopied);
          return;
        case Bytes::Unread:
          Leave(copy.path, "delete the copy: it cannot be compared with its source " + source.path + ", so it stays",
                error);
          return;
      }
    }
    DeleteFile(copy, "delete the copy");
  }

  // Deletes the file judged at a place, and only while its name still leads to that very
  // file: one saved under the name since the look stays, and so does a file whose
  // identity the layer could not tell.
  int DeleteJudged(const Place& p) {
    return p.id.Known() ? fs_.DeleteCopiedSource(p.dir, *p.name, p.id) : kIdentityUnknown;
  }

  void DeleteFile(const Place& p, const char* action) {
    if (const int err = DeleteJudged(p)) {
      Leave(p.path, action, err);
    } else {
      ++out_.copiesDeleted;
    }
  }

  // The copy record that a source's deletion belongs to.
  std::size_t CopyOf(const JournalRecord& deleted, std::size_t before) const {
    for (std::size_t j = before; j-- > 0;) {
      const JournalRecord c = j_.Record(j);
      if (c.kind == Kind::Copy && !c.failed && c.pathFolder == deleted.pathFolder && c.path == deleted.path) return j;
    }
    return static_cast<std::size_t>(-1);
  }

  // Whether the file a deletion names was a copy the run made itself, at that place, and
  // took back (a group of files that could not go whole): before the run it was not there.
  bool MadeByTheRun(const JournalRecord& deleted, std::size_t before) const {
    const std::string path = j_.FullPath(deleted.pathFolder, deleted.path);
    for (std::size_t j = before; j-- > 0;) {
      const JournalRecord c = j_.Record(j);
      if (c.kind == Kind::Copy && !c.failed && j_.FullPath(c.targetFolder, c.target) == path) return true;
    }
    return false;
  }

  void BringBackDeleted(const JournalRecord& r, std::size_t i) {
    const std::size_t j = CopyOf(r, i);
    const Place source = Look(folders_, j_, fs_, r.pathFolder, r.path);
    if (source.found == Found::Present) return;  // not deleted: its copy goes with the copy's record
    if (j == static_cast<std::size_t>(-1) && MadeByTheRun(r, i)) return;
    if (j == static_cast<std::size_t>(-1)) {
      Leave(source.path, "deleted, and no copy of it is recorded", ENOENT);
      return;
    }
    handled_.insert(j);
    const JournalRecord c = j_.Record(j);
    const Place copy = Look(folders_, j_, fs_, c.targetFolder, c.target);
    if (copy.found != Found::Present) {
      Leave(copy.path, "move back to " + source.path + ": no longer there", ENOENT);
    } else if (!IsRunsCopy(c, copy, nullptr)) {
      Leave(copy.path, "move back to " + source.path + ": changed since the run", kChangedSinceRun);
    } else {
      MoveBack(copy, source);
    }
  }

  void DeleteCopy(const JournalRecord& r, std::size_t i) {
    if (handled_.count(i) != 0) return;
    const Place copy = Look(folders_, j_, fs_, r.targetFolder, r.target);
    if (copy.found != Found::Present) return;  // never made, or removed already
    const Place source = Look(folders_, j_, fs_, r.pathFolder, r.path);
    if (source.found != Found::Present) {
      // A run that deleted sources (copy then delete) may have lost the record of one
      // deletion to a power cut: its copy is then the only one and goes back, into a
      // folder that is there. Any other copy whose source is gone stays, as it may be
      // the only one there is (a card taken out, a folder deleted since).
      if (j_.head.settings.ExtMode == 2 && source.found == Found::Absent && IsRunsCopy(r, copy, nullptr)) {
        MoveBack(copy, source);
      } else {
        Leave(copy.path, "delete the copy: its source " + source.path + " is not there, so the copy stays",
              kSourceNotThere);
      }
      return;
    }
    const std::int64_t size = r.size >= 0 ? r.size : source.id.size;
    if (!IsRunsCopy(r, copy, &source) && !(copy.id.size == size && StampedByItsRename(i, copy.id))) {
      Leave(copy.path, "delete the copy: changed since the run", kChangedSinceRun);
      return;
    }
    DeleteCopyOf(copy, r, source);
  }

  const JournalContents& j_;
  fs::FileSystem& fs_;
  Folders folders_;
  UndoOutcome out_;
  std::set<std::size_t> handled_;  // copies moved back to their deleted sources' places
  std::vector<unsigned char> bufferA_, bufferB_;  // for comparing a copy with its source
  std::size_t lastChange_ = static_cast<std::size_t>(-1);  // the last record that is a change
};

}  // namespace

std::string UndoLeftReason(int error) {
  if (error == kChangedSinceRun || error == kSourceNotThere || error == kSourceNotCopied) return "left as it is";
  if (error == kIdentityUnknown) return "left as it is: the file system did not say what the file is";
  return fs::ErrorText(error);
}

UndoOutcome UndoJournal(const JournalContents& journal, fs::FileSystem& fs) { return Undo(journal, fs).Run(); }

std::uint64_t RemoveTemporaries(const JournalContents& journal, fs::FileSystem& fs) {
  Undo undo(journal, fs);
  std::uint64_t removed = 0;
  for (std::size_t i = 0; i < journal.RecordCount(); ++i) {
    if (journal.KindOf(i) == Kind::Temporaries) removed += undo.RemoveTemporariesIn(journal.Record(i));
  }
  return removed + undo.RemoveReservations();
}

UndoRunResult UndoRun(const std::string& path, fs::FileSystem& fs, bool mark) {
  UndoRunResult result;
  JournalContents journal;
  if (!ReadJournalIndex(path, journal)) {
    result.start = UndoRunResult::Start::NotAJournal;
    return result;
  }
  if (journal.undone) {
    result.start = UndoRunResult::Start::UndoneAlready;
    return result;
  }
  // A run still going is not undone under its feet.
  if (!journal.complete && JournalBeingWritten(path, journal.head.process)) {
    result.start = UndoRunResult::Start::InUse;
    return result;
  }
  // Nor is a run that another undo is undoing: two at once would each find the other's
  // work in their way.
  platform::RecordFileHold hold;
  if (hold.Take(path) == EBUSY) {
    result.start = UndoRunResult::Start::BeingUndone;
    return result;
  }
  // Read again once held: an undo that ended just before may have marked it.
  journal = JournalContents{};
  if (!ReadJournalIndex(path, journal)) {
    result.start = UndoRunResult::Start::NotAJournal;
    return result;
  }
  if (journal.undone) {
    result.start = UndoRunResult::Start::UndoneAlready;
    return result;
  }
  result.outcome = UndoJournal(journal, fs);
  if (mark && result.outcome.left.empty()) {
    result.markError = MarkUndone(path);
    result.marked = result.markError == 0;
  }
  return result;
}

}  // namespace zelmor
