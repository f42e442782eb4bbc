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

// The first line of every journal this program writes. Journals of the first form, whose
// records were written after their change, are still read and undone.
inline constexpr std::string_view kJournalMagic = "zelmor-journal 2";
inline constexpr std::string_view kJournalMagicFirst = "zelmor-journal 1";
// The head line that names the settings file whose run a journal is.
inline constexpr std::string_view kSettingsFileLine = "settingsfile";
// The head line of a run that stores its next serial in its settings file once it ends, and
// the mark, after the journal's end, that it did.
inline constexpr std::string_view kStoresSerialLine = "storesserial";
inline constexpr std::string_view kSerialStoredMark = "serialstored";
// Whether a journal's first line is one of ours (either form).
bool IsJournalMagic(std::string_view line);

// A folder of a journal's records: a name inside another of them, or an absolute path.
inline constexpr std::int32_t kNoFolder = -1;
struct JournalFolder {
  std::int32_t parent = kNoFolder;
  std::string name;  // one or more names below the parent, or an absolute path
};

// One change to the file system. Records are written before their change is made: a
// record followed by the mark of its failure was not done, and the last record of a run
// that was killed may or may not have been done; an undo looks at the disk to know.
struct JournalRecord {
  enum class Kind : std::uint8_t { MakeFolder, RemoveFolder, Move, Copy, Delete, Temporaries, Undone };
  Kind kind = Kind::Move;
  std::string path;    // the source, or the folder made or removed, or the folder of temporaries
  std::string target;  // the destination of a move or copy
  // What the file produced is: for a copy, the copy as made (size -1: unknown); for a
  // move, the file that was moved, as it was before the move.
  std::int64_t size = -1;
  FileTime modified;
  // The folders the paths are relative to; kNoFolder: the path stands alone.
  std::int32_t pathFolder = kNoFolder;
  std::int32_t targetFolder = kNoFolder;
  // The device and inode (volume and file index on Windows) of the file moved, or of the
  // source a copy was read from; 0 and 0: unknown.
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t serial = -1;  // the serial given to the file; -1: not recorded
  bool failed = false;       // its change was tried and did not happen
  // The source's own times as the run read it (a copy's time may be the file system's
  // rounding of it), so that an undo can tell that the file under the source's name is
  // still that very file; journals of older versions lack them.
  bool sourceTimesKnown = false;
  FileTime sourceModified{};
  FileTime sourceChanged{};
};

// The times of the file a record's change read, as JournalWriter takes them.
struct SourceTimes {
  FileTime modified;
  FileTime changed;
};

// A name reserved for a file on a file system that can neither rename without replacing
// nor link: an empty file the run made under the final name, to be put in its place. Not
// a record: its lines lie between a record and the marks that speak of that record.
struct JournalReservation {
  std::int32_t folder = kNoFolder;
  std::string name;
  bool made = false;  // the empty file was made, and had this modification time
  FileTime modified;
  bool askedKnown = false;  // the clock just before the empty file was made (older journals lack it)
  FileTime asked;
  std::int64_t record = -1;  // the record it serves, -1: none
  bool last = false;         // nothing follows it in the journal: the run was cut right there
};

// A path as a folder of a journal and a name inside it (or a whole path alone).
struct JournalPlace {
  std::int32_t folder = kNoFolder;
  std::string_view name;
};

// What a run was asked to do, as the journal's head records it.
struct JournalHead {
  std::string started;  // UTC, as written
  Settings settings;
  std::string prefix, extList, destination;
  std::vector<std::pair<std::string, bool>> folders;
  std::uint64_t process = 0;  // the run's process, which names its temporaries
  // The name of the settings file whose run this is, in the folder its journals share
  // with the other settings files beside it; empty: not written down (journals of
  // earlier versions, or of runs kept without a settings file).
  std::string settingsFile;
  // The run stores its next serial in that settings file once it ends.
  bool storesNextSerial = false;
};

// A journal being written. Every record is in the system's hands before the change it
// names is made, so a killed run's journal names everything it did and at most one
// change in flight (see RecordFile). Readers stop at the first NUL, where the room of a
// run that was killed begins.
class JournalWriter {
 public:
  // Creates a new journal in `folder` (made if missing), named by the start time.
  // Returns null and sets `error` when it cannot be written.
  static std::unique_ptr<JournalWriter> Create(const std::string& folder, const JournalHead& head, int& error);
  ~JournalWriter();
  JournalWriter(const JournalWriter&) = delete;
  JournalWriter& operator=(const JournalWriter&) = delete;

  using Place = JournalPlace;
  // Names a folder for the records that follow; returns its number.
  std::int32_t DeclareFolder(std::int32_t parent, std::string_view name);
  // Each returns 0 once the record is written, else the reason it could not be: then
  // the change it names must not be made.
  int Add(const JournalRecord& record);
  int Add(JournalRecord::Kind kind, Place path, Place target = {}, std::int64_t size = -1, FileTime modified = {},
          std::int64_t serial = -1, std::uint64_t device = 0, std::uint64_t inode = 0,
          const SourceTimes* source = nullptr);
  // The change of the record written last did not happen.
  int MarkFailed(int error);
  // The size and time of the file that the record written last produced, learnt after it,
  // and, where given, the source it was read from (device, inode and times).
  int AddFacts(std::int64_t size, FileTime modified, std::uint64_t device = 0, std::uint64_t inode = 0,
               const SourceTimes* source = nullptr);
  // A name about to be reserved, and the reservation once made (JournalReservation).
  int AddReserving(Place name);
  int AddReserved(FileTime modified);
  // Makes what was written so far durable.
  void Sync();
  const std::string& Path() const { return path_; }
  // The first write error, or 0.
  int Error() const { return file_.Error(); }

 private:
  explicit JournalWriter(std::string path) : path_(std::move(path)) {}
  int Write(std::string_view line);

  platform::RecordFile file_;
  std::string path_;
  std::vector<char> room_;  // where each record is written, kept for its room
  std::int32_t folders_ = 0;
};

// Where a record lies in a journal read as an index (ReadJournalIndex): the start of its
// line, and of the line of the facts learnt after it, counted from the record's (0: none).
struct JournalRecordLines {
  std::uint64_t line = 0;
  std::uint32_t facts = 0;
  JournalRecord::Kind kind = JournalRecord::Kind::Move;
  bool failed = false;
};

// A journal as read back.
struct JournalContents {
  int version = 2;
  JournalHead head;
  std::vector<JournalFolder> folders;
  // The records, read whole (ReadJournal, or made by hand); or, for a journal read as an
  // index, none here, and `indexed` says where each one is in the file at `indexedPath`.
  std::vector<JournalRecord> records;
  std::string indexedPath;
  std::vector<JournalRecordLines> indexed;
  std::vector<JournalReservation> reservations;
  // How many records there are, and record i, from `records` or read again from the
  // journal. A record that cannot be read again comes back as failed, with the reason in
  // `readAgainError`: whoever relies on the records must then say so.
  std::size_t RecordCount() const { return indexedPath.empty() ? records.size() : indexed.size(); }
  JournalRecord Record(std::size_t i) const;
  // What record i is, and whether its change was marked failed, without reading it again.
  JournalRecord::Kind KindOf(std::size_t i) const { return indexedPath.empty() ? records[i].kind : indexed[i].kind; }
  bool FailedAt(std::size_t i) const { return indexedPath.empty() ? records[i].failed : indexed[i].failed; }
  mutable int readAgainError = 0;

  const JournalFolder& Folder(std::int32_t id) const { return folders[static_cast<std::size_t>(id)]; }
  bool undone = false;
  bool kept = false;      // cut short, and the user chose to keep what it did
  bool complete = false;  // the run reached its end
  bool serialStored = false;  // its next serial reached its settings file (kSerialStoredMark)

  // A record's path for people and for the system: its folders joined to it.
  std::string FullPath(std::int32_t folder, const std::string& name) const;
  // The serial after the last one the run gave a file placed; -1 when its records name
  // none.
  std::int64_t NextSerial() const;
  std::int64_t indexedLastSerial = -1;  // of a journal read as an index

  // The part of the journal last read again, for the records that follow in it.
  mutable std::string window;
  mutable std::uint64_t windowAt = 0;
};

// Reads a journal; false when it is not one. The file is read a part at a time, never
// whole.
bool ReadJournal(const std::string& path, JournalContents& contents);
// Reads a journal as an index: its head, folders and reservations as ReadJournal does,
// and of its records only where each lies, so that a journal of a million changes takes
// some bytes a record (JournalContents::Record reads one again).
bool ReadJournalIndex(const std::string& path, JournalContents& contents);
// Whether the run of the journal at `path`, whose head names its process, is writing it
// now. The system may let go of a killed run's hold on its journal a moment after it
// has reported the process gone: while no process of that number runs here, the hold is
// given that moment to go.
bool JournalBeingWritten(const std::string& path, std::uint64_t process);
// Journals in `folder`, oldest first.
std::vector<std::string> ListJournals(const std::string& folder);
// Appends the mark that the journal has been undone.
int MarkUndone(const std::string& path);
// Appends the mark that the user keeps what a run cut short did.
int MarkKept(const std::string& path);
// Appends the mark that the next serial of a run that reached its end is stored.
int MarkSerialStored(const std::string& path);

// One field of a record: tabs, line breaks, backslashes and other control bytes escaped,
// so that any file name fits on one line.
std::string EscapeField(const std::string& text);
void AppendEscaped(std::string& out, std::string_view text);
// Writes `text` escaped at `out`, which has room for kMostEscapedBytes per byte of it;
// returns the end of what it wrote.
inline constexpr std::size_t kMostEscapedBytes = 4;
char* EscapeInto(char* out, std::string_view text);
std::string UnescapeField(const std::string& text);

}  // namespace zelmor
