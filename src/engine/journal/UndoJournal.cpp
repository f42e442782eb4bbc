#include "engine/journal/UndoJournal.h"

#include <cerrno>
#include <set>

#include "engine/platform/Platform.h"

namespace zelmor {

namespace {

bool SameFacts(const std::string& path, const JournalRecord& r) {
  platform::FileFacts facts;
  return platform::LookAt(path, facts) == 0 && facts.regularFile && facts.size == r.size &&
         facts.modified == r.modified;
}

// Makes the folders above `path` that are missing: a run killed between removing an
// emptied folder and writing that down leaves a folder that no record brings back.
void MakeParents(fs::FileSystem& fs, const std::string& path, UndoOutcome& out) {
  const auto slash = platform::LastSeparator(path);
  if (slash == std::string::npos || slash == 0) return;
  const std::string parent = path.substr(0, slash);
  if (fs.IsTaken(fs::kCurrentDir, parent)) return;
  MakeParents(fs, parent, out);
  if (fs.MakeFolder(fs::kCurrentDir, parent) == 0) ++out.foldersMade;
}

// Moves `from` back to `to`, never over anything.
void MoveBack(fs::FileSystem& fs, const std::string& from, const std::string& to, UndoOutcome& out) {
  if (!fs.IsTaken(fs::kCurrentDir, from)) {
    out.left.push_back({from, "move back to " + to + ": no longer there", ENOENT});
    return;
  }
  MakeParents(fs, to, out);
  const int err = fs.Move(fs::kCurrentDir, from, fs::kCurrentDir, to);
  if (err == 0) {
    ++out.restored;
  } else {
    out.left.push_back({from, "move back to " + to + (err == EEXIST ? ": that path is taken" : ""), err});
  }
}

}  // namespace

UndoOutcome UndoJournal(const JournalContents& journal, fs::FileSystem& fs) {
  UndoOutcome out;
  const auto& records = journal.records;
  std::set<std::size_t> copiesMovedBack;
  for (std::size_t i = records.size(); i-- > 0;) {
    const JournalRecord& r = records[i];
    switch (r.kind) {
      case JournalRecord::Kind::RemoveFolder:
        if (const int err = fs.MakeFolder(fs::kCurrentDir, r.path); err == 0) {
          ++out.foldersMade;
        } else if (err != EEXIST) {
          out.left.push_back({r.path, "make the removed folder again", err});
        }
        break;
      case JournalRecord::Kind::MakeFolder:
        // Only while empty again: whatever else is in it now stays.
        if (fs.RemoveFolder(fs::kCurrentDir, r.path) == 0) ++out.foldersRemoved;
        break;
      case JournalRecord::Kind::Move:
        MoveBack(fs, r.target, r.path, out);
        break;
      case JournalRecord::Kind::Delete: {
        // A source deleted after its copy: the copy goes back to the source's place.
        std::size_t j = i;
        while (j-- > 0 && !(records[j].kind == JournalRecord::Kind::Copy && records[j].path == r.path)) {
        }
        if (j == static_cast<std::size_t>(-1)) {
          out.left.push_back({r.path, "deleted, and no copy of it is recorded", ENOENT});
          break;
        }
        copiesMovedBack.insert(j);
        MoveBack(fs, records[j].target, r.path, out);
        break;
      }
      case JournalRecord::Kind::Copy:
        if (copiesMovedBack.count(i) != 0) break;
        if (!fs.IsTaken(fs::kCurrentDir, r.target)) break;  // removed already: nothing to undo
        // Its source is gone: deleted after the copy, with the record of that lost to a
        // power cut before the journal reached the disk. The copy is now the only one,
        // and goes back to the source's place.
        if (!fs.IsTaken(fs::kCurrentDir, r.path)) {
          MoveBack(fs, r.target, r.path, out);
          break;
        }
        if (!SameFacts(r.target, r)) {
          out.left.push_back({r.target, "delete the copy: changed since the run", kChangedSinceRun});
        } else if (const int err = fs.Delete(fs::kCurrentDir, r.target)) {
          out.left.push_back({r.target, "delete the copy", err});
        } else {
          ++out.copiesDeleted;
        }
        break;
      case JournalRecord::Kind::Undone:
        break;
    }
  }
  return out;
}

UndoRunResult UndoRun(const std::string& path, fs::FileSystem& fs, bool mark) {
  UndoRunResult result;
  JournalContents journal;
  if (!ReadJournal(path, journal)) {
    result.start = UndoRunResult::Start::NotAJournal;
    return result;
  }
  if (journal.undone) {
    result.start = UndoRunResult::Start::UndoneAlready;
    return result;
  }
  result.outcome = UndoJournal(journal, fs);
  if (mark) result.markError = MarkUndone(path);
  return result;
}

std::string NewestUndoableJournal(const std::string& folder) {
  const std::vector<std::string> journals = ListJournals(folder);
  for (auto it = journals.rbegin(); it != journals.rend(); ++it) {
    JournalContents journal;
    if (ReadJournal(*it, journal) && !journal.undone) return *it;
  }
  return {};
}

}  // namespace zelmor
