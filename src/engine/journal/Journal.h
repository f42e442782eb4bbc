#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/FileTime.h"
#include "engine/Settings.h"
#include "engine/platform/RecordFile.h"

namespace zelmor {

// The first line of every journal.
inline constexpr std::string_view kJournalMagic = "zelmor-journal 1";

// One completed change to the file system.
struct JournalRecord {
  enum class Kind { MakeFolder, RemoveFolder, Move, Copy, Delete, Undone };
  Kind kind = Kind::Move;
  std::string path;    // the source, or the folder made or removed
  std::string target;  // the destination of a move or copy
  std::int64_t size = -1;
  FileTime modified;
};

// What a run was asked to do, as the journal's head records it.
struct JournalHead {
  std::string started;  // UTC, as written
  Settings settings;
  std::string prefix, extList, destination;
  std::vector<std::pair<std::string, bool>> folders;
};

// A journal being written: every record goes to the file as soon as it is added, so a
// killed run's journal still names everything it did (see RecordFile). Readers stop at
// the first NUL, where the room of a run that was killed begins.
class JournalWriter {
 public:
  // Creates a new journal in `folder` (made if missing), named by the start time.
  // Returns null and sets `error` when it cannot be written.
  static std::unique_ptr<JournalWriter> Create(const std::string& folder, const JournalHead& head, int& error);
  ~JournalWriter();
  JournalWriter(const JournalWriter&) = delete;
  JournalWriter& operator=(const JournalWriter&) = delete;

  void Add(const JournalRecord& record);
  // The same record from its paths in parts, each folder joined to `name` (a name that
  // is a whole path stands alone), without building the paths first. The folder comes
  // escaped already: it is escaped once, not at every record of its files.
  struct PathParts {
    std::string_view escapedFolder;
    std::string_view name;
  };
  void Add(JournalRecord::Kind kind, PathParts path, PathParts target = {}, std::int64_t size = -1,
           FileTime modified = {});
  // Makes what was written so far durable.
  void Sync();
  const std::string& Path() const { return path_; }
  // The first write error, or 0.
  int Error() const { return file_.Error(); }

 private:
  explicit JournalWriter(std::string path) : path_(std::move(path)) {}

  platform::RecordFile file_;
  std::string path_;
  std::string line_;  // the record being written, kept for its room
};

// A journal as read back.
struct JournalContents {
  JournalHead head;
  std::vector<JournalRecord> records;
  bool undone = false;
  bool complete = false;  // the run reached its end
};

// Reads a journal; false when it is not one.
bool ReadJournal(const std::string& path, JournalContents& contents);
// Journals in `folder`, oldest first.
std::vector<std::string> ListJournals(const std::string& folder);
// Appends the mark that the journal has been undone.
int MarkUndone(const std::string& path);

// One field of a record: tabs, line breaks, backslashes and other control bytes escaped,
// so that any file name fits on one line.
std::string EscapeField(const std::string& text);
void AppendEscaped(std::string& out, std::string_view text);
std::string UnescapeField(const std::string& text);

}  // namespace zelmor
