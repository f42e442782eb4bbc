#include "engine/journal/Journal.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

#include "engine/platform/Platform.h"
#include "engine/platform/RecordFile.h"

namespace zelmor {

namespace {

// These words are the format on disk: changing one makes the records of existing journals
// unreadable. The "?" is no kind's word, so KindFromWord refuses it.
const char* KindWord(JournalRecord::Kind kind) {
  switch (kind) {
    case JournalRecord::Kind::MakeFolder: return "mkdir";
    case JournalRecord::Kind::RemoveFolder: return "rmdir";
    case JournalRecord::Kind::Move: return "move";
    case JournalRecord::Kind::Copy: return "copy";
    case JournalRecord::Kind::Delete: return "delete";
    case JournalRecord::Kind::Temporaries: return "temps";
    case JournalRecord::Kind::Undone: return "undone";
  }
  return "?";
}

// Compares with KindWord, so that writing and reading cannot drift apart. A kind left out of this
// list would be written but skipped on reading. `kind` is untouched when no word matches.
bool KindFromWord(const std::string& word, JournalRecord::Kind& kind) {
  for (auto k : {JournalRecord::Kind::MakeFolder, JournalRecord::Kind::RemoveFolder, JournalRecord::Kind::Move,
                 JournalRecord::Kind::Copy, JournalRecord::Kind::Delete, JournalRecord::Kind::Temporaries,
                 JournalRecord::Kind::Undone}) {
    if (word == KindWord(k)) {
      kind = k;
      return true;
    }
  }
  return false;
}

// Keeps empty fields, so positions hold: "a", two tabs and "b" give "a", "" and "b". Even an empty
// line gives one field, which lets ReadJournal look at f[0] unchecked.
std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const auto tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

std::string UtcNow(bool forFileName) {
  using namespace std::chrono;
  const auto now = time_point_cast<microseconds>(system_clock::now());
  const auto day = floor<days>(now);
  const year_month_day date{day};
  const hh_mm_ss time{now - day};
  char full[96];
  std::snprintf(full, sizeof full, forFileName ? "%04d-%02u-%02uT%02d%02d%02d.%06lldZ" : "%04d-%02u-%02uT%02d:%02d:%02d.%06lldZ",
                static_cast<int>(date.year()), static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()), static_cast<long long>(time.subseconds().count()));
  return full;
}

}  // namespace

// Copies stretches of plain bytes whole and writes an escape between them. A tab becomes two
// bytes, the byte 0x01 becomes the four bytes \x01; four is the most one byte can take. Nothing
// here checks the room at `out`.
char* EscapeInto(char* out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  const char* plain = text.data();  // the start of bytes not yet written, which need no escape
  const char* const end = text.data() + text.size();
  const char* at = text.data();
  // Eight bytes at a time while none of them needs an escape, as in nearly every name:
  // none below 0x20, none 0x7f, no backslash.
  constexpr std::uint64_t kOnes = 0x0101010101010101, kHighs = 0x8080808080808080;
  // Taking 1 from a zero byte borrows and sets its high bit; `~w` leaves out bytes whose high bit
  // was set already.
  const auto hasZero = [](std::uint64_t w) { return ((w - kOnes) & ~w & kHighs) != 0; };
  for (; end - at >= 8; at += 8) {
    std::uint64_t w;
    // Copied rather than read through a pointer, as the text may start at any alignment.
    std::memcpy(&w, at, sizeof w);
    // The same trick with 0x20: 0x1f borrows and is caught, 0x41 gives 0x21 and is not. Bytes from
    // 0x80 up, as in UTF-8 names, are masked out and stay on the fast path.
    const bool below = ((w - kOnes * 0x20) & ~w & kHighs) != 0;
    // The XOR turns the byte looked for into zero. A hit only ends the fast loop; the loop below
    // finds which byte it was.
    if (below || hasZero(w ^ (kOnes * 0x7f)) || hasZero(w ^ (kOnes * '\\'))) break;
  }
  // Goes on from the block with the hit, or from the last bytes that fill no block. `plain` still
  // marks the start, so the blocks passed over are copied with the next stretch.
  for (; at != end; ++at) {
    // Unsigned, or bytes from 0x80 up could compare as negative and be escaped as control bytes.
    const auto u = static_cast<unsigned char>(*at);
    if (u >= 0x20 && u != 0x7f && u != '\\') continue;
    std::memcpy(out, plain, static_cast<std::size_t>(at - plain));
    out += at - plain;
    plain = at + 1;
    *out++ = '\\';
    if (u == '\\') {
      *out++ = '\\';
    } else if (u == '\t') {
      *out++ = 't';
    } else if (u == '\n') {
      *out++ = 'n';
    } else {
      *out++ = 'x';
      *out++ = kHex[u >> 4];
      *out++ = kHex[u & 15];
    }
  }
  // The stretch after the last escape, or the whole text when nothing needed one.
  std::memcpy(out, plain, static_cast<std::size_t>(end - plain));
  return out + (end - plain);
}

// Grows `out` for the worst case, then cuts it to what was written: three bytes of text first get
// room for twelve. `text` must not point into `out`, since growing may move its bytes.
void AppendEscaped(std::string& out, std::string_view text) {
  const std::size_t size = out.size();
  out.resize(size + kMostEscapedBytes * text.size());
  out.resize(static_cast<std::size_t>(EscapeInto(out.data() + size, text) - out.data()));
}

std::string EscapeField(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  AppendEscaped(out, text);
  return out;
}

// Reverses EscapeInto and never fails. A backslash at the very end stays as it is, and one before
// an unknown letter is dropped, which is also how a doubled backslash becomes a single one.
std::string UnescapeField(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out += text[i];
      continue;
    }
    const char e = text[++i];
    if (e == 't') {
      out += '\t';
    } else if (e == 'n') {
      // `i` is at the "x" here, so both digits must lie inside the text; without them only the "x"
      // is kept.
      out += '\n';
    } else if (e == 'x' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else {
      out += e;
    }
  }
  return out;
}

namespace {

// Makes the folders of `path` that are missing, readable by their owner only: journals
// name the user's files and folders. Folders that exist keep their permissions. The
// reason is the first folder's that could not be made (a file in its place: ENOTDIR).
int MakePrivateFolders(const std::string& path) {
  // Tries each prefix that ends before a separator, then the whole path: "/a/b" gives "/a" and
  // "/a/b". Starting at 1 keeps a leading separator from giving an empty name.
  for (std::size_t at = 1; at <= path.size(); ++at) {
    if (at < path.size() && !platform::IsSeparator(path[at])) continue;
    const std::string part = path.substr(0, at);
    if (platform::IsFolder(part)) continue;
    const int err = platform::MakeFolder(part, true);
    if (err == EEXIST) {
      // Something that is no folder holds the name; a drive or share root is no error.
      platform::FileFacts facts;
      if (platform::LookAt(part, facts) == 0 && !facts.folder) return ENOTDIR;
    } else if (err != 0 && at == path.size()) {
      // Another error on a parent does not end the loop, as the folders below it may exist all the
      // same; the whole path's own error counts.
      return err;
    }
  }
  return 0;
}

}  // namespace

std::unique_ptr<JournalWriter> JournalWriter::Create(const std::string& folder, const JournalHead& head, int& error) {
  if (const int err = MakePrivateFolders(folder)) {
    error = err;
    return nullptr;
  }
  const std::string started = UtcNow(false);
  const std::string stem = platform::JoinPath(folder, UtcNow(true));
  std::unique_ptr<JournalWriter> writer;
  int err = EEXIST;
  for (int n = 0; n < 100 && err == EEXIST; ++n) {
    writer.reset(new JournalWriter(stem + (n == 0 ? std::string() : "-" + std::to_string(n)) + ".journal"));
    err = writer->file_.Create(writer->path_);
  }
  if (err != 0) {
    error = err;
    return nullptr;
  }
  std::string text = std::string(kJournalMagic) + "\nstarted\t" + started + "\n";
  text += "process\t" + std::to_string(head.process) + "\n";
  // Early in the head, where a look at the file's first bytes finds it.
  if (!head.settingsFile.empty()) text += std::string(kSettingsFileLine) + "\t" + EscapeField(head.settingsFile) + "\n";
  if (head.storesNextSerial) text += std::string(kStoresSerialLine) + "\n";
  for (std::size_t i = 0; i < kSettingsKeyCount; ++i) {
    text += "setting\t" + std::string(kSettingsKeys[i]) + "\t" + std::to_string(SettingsField(head.settings, i)) + "\n";
  }
  text += "text\tprefix\t" + EscapeField(head.prefix) + "\n";
  text += "text\text\t" + EscapeField(head.extList) + "\n";
  text += "text\tdest\t" + EscapeField(head.destination) + "\n";
  for (const auto& [f, checked] : head.folders) text += std::string("folder\t") + (checked ? "1" : "0") + "\t" + EscapeField(f) + "\n";
  writer->file_.Append(text);
  writer->Sync();
  error = writer->Error();
  return writer;
}

// The "end" line is what makes ReadJournal call the run complete. A killed process never gets
// here, which is how a cut run is known, so the writer must live until the last change is
// recorded.
JournalWriter::~JournalWriter() {
  file_.Append("end\n");
  file_.Close();
}

namespace {

// One record line, written straight into room made for the longest it can be.
class RecordLine {
 public:
  // `names` is the bytes of the names the line holds, unescaped.
  RecordLine(std::vector<char>& room, std::size_t names) {
    // The 256 bytes hold the kind's word, the tabs and at most eight numbers. The methods below
    // check no bounds, so `names` must count every name put on the line. The room only grows and
    // is used again for the next line.
    const std::size_t most = kMostEscapedBytes * names + 256;
    if (room.size() < most) room.resize(most);
    start_ = at_ = room.data();
  }
  RecordLine& Text(std::string_view text) {
    std::memcpy(at_, text.data(), text.size());
    at_ += text.size();
    return *this;
  }
  RecordLine& Char(char c) {
    *at_++ = c;
    return *this;
  }
  RecordLine& Escaped(std::string_view name) {
    at_ = EscapeInto(at_, name);
    return *this;
  }
  template <typename Number>
  RecordLine& Count(Number n, int width = 0) {
    // A 64-bit number takes at most 20 characters, sign included, so the conversion cannot run out
    // of room.
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text, n).ptr;
    // Zeros go in front up to `width`: 42 with width 9 becomes 000000042.
    for (auto digits = end - text; digits < width; ++digits) *at_++ = '0';
    return Text(std::string_view(text, static_cast<std::size_t>(end - text)));
  }
  // FolderFromText reads the "-" back as kNoFolder.
  RecordLine& Folder(std::int32_t folder) { return folder == kNoFolder ? Char('-') : Count(folder); }
  RecordLine& Time(FileTime t) { return Count(static_cast<long long>(t.sec)).Char('.').Count(t.nsec, 9); }
  // Points into the shared room: it must be written out before another RecordLine is begun there.
  std::string_view Line() const { return std::string_view(start_, static_cast<std::size_t>(at_ - start_)); }

 private:
  char* start_;
  char* at_;
};

}  // namespace

int JournalWriter::Write(std::string_view line) {
  // One write per record: it reaches the system whole before the change it names begins.
  return file_.Append(line);
}

// Numbers run from 0 in the order of the calls, and ReadJournal counts along. The parent must be
// kNoFolder or a number given earlier, or the reader drops the folder and the records that use it.
std::int32_t JournalWriter::DeclareFolder(std::int32_t parent, std::string_view name) {
  const std::int32_t id = folders_++;
  RecordLine line(room_, name.size());
  Write(line.Text("dir\t").Count(id).Char('\t').Folder(parent).Char('\t').Escaped(name).Char('\n').Line());
  return id;
}

int JournalWriter::Add(const JournalRecord& r) {
  const SourceTimes times{r.sourceModified, r.sourceChanged};
  return Add(r.kind, {r.pathFolder, r.path}, {r.targetFolder, r.target}, r.size, r.modified, r.serial, r.device,
             r.inode, r.sourceTimesKnown ? &times : nullptr);
}

int JournalWriter::Add(JournalRecord::Kind kind, Place path, Place target, std::int64_t size, FileTime modified,
                       std::int64_t serial, std::uint64_t device, std::uint64_t inode, const SourceTimes* source) {
  RecordLine line(room_, path.name.size() + target.name.size());
  line.Text(KindWord(kind)).Char('\t').Folder(path.folder).Char('\t').Escaped(path.name);
  if (kind == JournalRecord::Kind::Move || kind == JournalRecord::Kind::Copy) {
    line.Char('\t').Folder(target.folder).Char('\t').Escaped(target.name);
    line.Char('\t').Count(static_cast<long long>(size)).Char('\t').Time(modified);
    line.Char('\t').Count(static_cast<long long>(serial));
    line.Char('\t').Count(static_cast<unsigned long long>(device)).Char('\t').Count(static_cast<unsigned long long>(inode));
    // Fields that older readers pass over.
    if (source != nullptr) line.Char('\t').Time(source->modified).Char('\t').Time(source->changed);
  }
  return Write(line.Char('\n').Line());
}

// Has to follow its record with nothing but reservation lines between. After a "dir" or "facts"
// line the reader no longer ties the mark to the record. The error number is there for people;
// ReadJournal does not use it.
int JournalWriter::MarkFailed(int error) {
  RecordLine line(room_, 0);
  return Write(line.Text("failed\t").Count(error).Char('\n').Line());
}

int JournalWriter::AddFacts(std::int64_t size, FileTime modified, std::uint64_t device, std::uint64_t inode,
                            const SourceTimes* source) {
  RecordLine line(room_, 0);
  line.Text("facts\t").Count(static_cast<long long>(size)).Char('\t').Time(modified);
  if (source != nullptr) {
    line.Char('\t').Count(static_cast<unsigned long long>(device)).Char('\t').Count(static_cast<unsigned long long>(inode));
    line.Char('\t').Time(source->modified).Char('\t').Time(source->changed);
  }
  return Write(line.Char('\n').Line());
}

int JournalWriter::AddReserving(Place name) {
  // The clock as the name is about to be taken: an empty file the reservation makes is
  // stamped at about that moment, which tells it from one that was there before.
  using namespace std::chrono;
  const auto now = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
  const FileTime at{now / 1000000000, static_cast<std::int32_t>(now % 1000000000)};
  RecordLine line(room_, name.name.size());
  return Write(line.Text("reserve\t")
                   .Folder(name.folder)
                   .Char('\t')
                   .Escaped(name.name)
                   .Char('\t')
                   .Time(at)
                   .Char('\n')
                   .Line());
}

// Carries no name: the reader gives the time to the reservation written last, so AddReserving must
// come first.
int JournalWriter::AddReserved(FileTime modified) {
  RecordLine line(room_, 0);
  return Write(line.Text("reserved\t").Time(modified).Char('\n').Line());
}

void JournalWriter::Sync() { file_.Sync(); }

namespace {

// What follows the dot is a count of nanoseconds, not a decimal fraction: "5.000000042" is 5 s and
// 42 ns. Base 10 is given so that leading zeros do not mean octal.
FileTime TimeFromText(const std::string& text) {
  FileTime t;
  const auto dot = text.find('.');
  t.sec = std::strtoll(text.substr(0, dot).c_str(), nullptr, 10);
  t.nsec = dot == std::string::npos ? 0 : static_cast<std::int32_t>(std::strtol(text.c_str() + dot + 1, nullptr, 10));
  return t;
}

// `folders` is the number of folders read so far: with 3 of them, "2" is accepted and "3" gives
// -2. That value is kept apart from kNoFolder, which is valid and means that the path stands
// alone.
std::int32_t FolderFromText(const std::string& text, std::size_t folders) {
  if (text == "-" || text.empty()) return kNoFolder;
  const long n = std::strtol(text.c_str(), nullptr, 10);
  // A folder not named before is none of this journal's: the record cannot be placed.
  return n >= 0 && static_cast<std::size_t>(n) < folders ? static_cast<std::int32_t>(n) : -2;
}

// A record line of the first form: absolute paths, written after the change.
bool ReadFirstFormRecord(const std::vector<std::string>& f, JournalRecord& r) {
  if (f.size() < 2) return false;
  r.path = UnescapeField(f[1]);
  if (r.kind == JournalRecord::Kind::Move || r.kind == JournalRecord::Kind::Copy) {
    // Fewer fields mean a line cut short, which is refused whole rather than taken with a part of
    // its facts.
    if (f.size() < 5) return false;
    r.target = UnescapeField(f[2]);
    // A moved file's size and time were not recorded then: the name alone decides.
    if (r.kind == JournalRecord::Kind::Copy) {
      r.size = std::strtoll(f[3].c_str(), nullptr, 10);
      r.modified = TimeFromText(f[4]);
    }
  }
  return true;
}

bool ReadRecord(const std::vector<std::string>& f, std::size_t folders, JournalRecord& r) {
  if (f.size() < 3) return false;
  r.pathFolder = FolderFromText(f[1], folders);
  r.path = UnescapeField(f[2]);
  if (r.pathFolder == -2) return false;
  if (r.kind == JournalRecord::Kind::Move || r.kind == JournalRecord::Kind::Copy) {
    if (f.size() < 10) return false;
    r.targetFolder = FolderFromText(f[3], folders);
    if (r.targetFolder == -2) return false;
    r.target = UnescapeField(f[4]);
    r.size = std::strtoll(f[5].c_str(), nullptr, 10);
    r.modified = TimeFromText(f[6]);
    r.serial = std::strtoll(f[7].c_str(), nullptr, 10);
    r.device = std::strtoull(f[8].c_str(), nullptr, 10);
    r.inode = std::strtoull(f[9].c_str(), nullptr, 10);
    if (f.size() >= 12) {
      r.sourceTimesKnown = true;
      r.sourceModified = TimeFromText(f[10]);
      r.sourceChanged = TimeFromText(f[11]);
    }
  }
  return true;
}

}  // namespace

bool IsJournalMagic(std::string_view line) { return line == kJournalMagic || line == kJournalMagicFirst; }

namespace {

// A journal's lines in order, read a part of the file at a time, each with where it
// starts; the text ends at the first NUL, where the room mapped by a run that was killed
// begins.
class JournalLines {
 public:
  explicit JournalLines(const std::string& path) : path_(path) {}

  // The next line, without its line end; false at the end of the text or on an error.
  bool Next(std::string& line, std::uint64_t& at) {
    for (;;) {
      const std::size_t end = buffer_.find('\n', pos_);
      if (end != std::string::npos || ended_) {
        if (pos_ >= buffer_.size() && ended_) return false;
        const std::size_t stop = end == std::string::npos ? buffer_.size() : end;
        at = bufferAt_ + pos_;
        line.assign(buffer_, pos_, stop - pos_);
        pos_ = end == std::string::npos ? buffer_.size() : end + 1;
        return true;
      }
      if (!More()) return false;
    }
  }
  int Error() const { return error_; }

 private:
  static constexpr std::size_t kPart = 1 << 20;

  bool More() {
    buffer_.erase(0, pos_);
    bufferAt_ += pos_;
    pos_ = 0;
    std::string part;
    if ((error_ = platform::ReadFilePart(path_, bufferAt_ + buffer_.size(), kPart, part)) != 0) return false;
    const std::size_t nul = part.find('\0');
    if (nul != std::string::npos) part.resize(nul);
    ended_ = nul != std::string::npos || part.size() < kPart;
    buffer_ += part;
    return true;
  }

  const std::string& path_;
  std::string buffer_;
  std::uint64_t bufferAt_ = 0;  // where buffer_ starts in the file
  std::size_t pos_ = 0;
  bool ended_ = false;
  int error_ = 0;
};

void ApplyFacts(const std::vector<std::string>& f, JournalRecord& r) {
  r.size = std::strtoll(f[1].c_str(), nullptr, 10);
  r.modified = TimeFromText(f[2]);
  if (f.size() >= 7) {
    r.device = std::strtoull(f[3].c_str(), nullptr, 10);
    r.inode = std::strtoull(f[4].c_str(), nullptr, 10);
    r.sourceTimesKnown = true;
    r.sourceModified = TimeFromText(f[5]);
    r.sourceChanged = TimeFromText(f[6]);
  }
}

bool ReadRecordOfForm(int version, const std::vector<std::string>& f, std::size_t folders, JournalRecord& r) {
  return version == 1 ? ReadFirstFormRecord(f, r) : ReadRecord(f, folders, r);
}

bool ReadJournalAs(const std::string& path, JournalContents& c, bool whole) {
  JournalLines lines(path);
  std::string line;
  std::uint64_t lineAt = 0;
  if (!lines.Next(line, lineAt) || !IsJournalMagic(line)) return false;
  c.version = line == kJournalMagicFirst ? 1 : 2;
  if (!whole) c.indexedPath = path;
  std::size_t count = 0;  // records read
  // Only a record that follows at once is what a mark of failure or late facts speak of;
  // the lines a change writes while it is made (the folders it names, where its copy's
  // temporary may be left, its reservation, its facts) do not end that.
  bool lastIsRecord = false;
  std::size_t marksFor = 0;  // the record they speak of, while lastIsRecord
  while (lines.Next(line, lineAt)) {
    const auto f = Split(line);
    const bool wasRecord = lastIsRecord;
    lastIsRecord = false;
    // Whatever follows a reservation says the run went on past it.
    if (!c.reservations.empty()) c.reservations.back().last = false;
    if (f[0] == "started" && f.size() >= 2) {
      c.head.started = f[1];
    } else if (f[0] == "process" && f.size() >= 2) {
      c.head.process = std::strtoull(f[1].c_str(), nullptr, 10);
    } else if (f[0] == kSettingsFileLine && f.size() >= 2) {
      c.head.settingsFile = UnescapeField(f[1]);
    } else if (f[0] == kStoresSerialLine) {
      c.head.storesNextSerial = true;
    } else if (f[0] == kSerialStoredMark) {
      c.serialStored = true;
    } else if (f[0] == "setting" && f.size() >= 3) {
      const int key = FindSettingsKey(f[1]);
      if (key >= 0) SettingsField(c.head.settings, static_cast<std::size_t>(key)) = NumberFromText(f[2]);
    } else if (f[0] == "text" && f.size() >= 3) {
      std::string& field = f[1] == "prefix" ? c.head.prefix : f[1] == "ext" ? c.head.extList : c.head.destination;
      field = UnescapeField(f[2]);
    } else if (f[0] == "folder" && f.size() >= 3) {
      c.head.folders.emplace_back(UnescapeField(f[2]), f[1] == "1");
    } else if (f[0] == "dir" && f.size() >= 4) {
      lastIsRecord = wasRecord;
      // Folders are named in order; one out of order would misplace every record after it.
      if (std::strtol(f[1].c_str(), nullptr, 10) != static_cast<long>(c.folders.size())) continue;
      JournalFolder folder;
      folder.parent = FolderFromText(f[2], c.folders.size());
      if (folder.parent == -2) continue;
      folder.name = UnescapeField(f[3]);
      c.folders.push_back(std::move(folder));
    } else if (f[0] == "failed") {
      if (wasRecord) (whole ? c.records[marksFor].failed : c.indexed[marksFor].failed) = true;
    } else if (f[0] == "facts" && f.size() >= 3) {
      lastIsRecord = wasRecord;
      if (wasRecord && whole) {
        ApplyFacts(f, c.records[marksFor]);
      } else if (wasRecord) {
        JournalRecordLines& at = c.indexed[marksFor];
        const std::uint64_t after = lineAt - at.line;
        // Facts further on than a 32-bit count reaches cannot be the record's own.
        if (after <= UINT32_MAX) at.facts = static_cast<std::uint32_t>(after);
      }
    } else if (f[0] == "reserve" && f.size() >= 3) {
      // Between a record and its marks: they still speak of the record.
      lastIsRecord = wasRecord;
      JournalReservation reservation;
      reservation.folder = FolderFromText(f[1], c.folders.size());
      reservation.name = UnescapeField(f[2]);
      if (f.size() >= 4 && !f[3].empty()) {
        reservation.askedKnown = true;
        reservation.asked = TimeFromText(f[3]);
      }
      reservation.record = wasRecord ? static_cast<std::int64_t>(marksFor) : -1;
      reservation.last = true;
      // Kept even where its folder cannot be placed, so that its "reserved" is not taken
      // for another's; such a reservation is never acted on.
      c.reservations.push_back(std::move(reservation));
    } else if (f[0] == "reserved" && f.size() >= 2) {
      lastIsRecord = wasRecord;
      if (!c.reservations.empty() && !c.reservations.back().made) {
        c.reservations.back().made = true;
        c.reservations.back().modified = TimeFromText(f[1]);
      }
    } else if (f[0] == "end") {
      c.complete = true;
    } else if (f[0] == "kept") {
      c.kept = true;
    } else {
      JournalRecord r;
      if (!KindFromWord(f[0], r.kind)) continue;  // a record cut by a kill, or unknown
      if (r.kind == JournalRecord::Kind::Undone) {
        c.undone = true;
        continue;
      }
      if (!ReadRecordOfForm(c.version, f, c.folders.size(), r)) continue;
      // Where a move's copy may leave its temporary is written while the move is made,
      // when the system copies it after all: the marks after it are still the move's.
      const bool during = wasRecord && r.kind == JournalRecord::Kind::Temporaries;
      if (whole) {
        c.records.push_back(std::move(r));
      } else {
        if (r.serial >= 0) c.indexedLastSerial = r.serial;
        c.indexed.push_back(JournalRecordLines{lineAt, 0, r.kind, false});
      }
      ++count;
      if (!during) marksFor = count - 1;
      lastIsRecord = true;
    }
  }
  return lines.Error() == 0;
}

}  // namespace

bool ReadJournal(const std::string& path, JournalContents& c) { return ReadJournalAs(path, c, true); }

bool ReadJournalIndex(const std::string& path, JournalContents& c) { return ReadJournalAs(path, c, false); }

JournalRecord JournalContents::Record(std::size_t i) const {
  if (indexedPath.empty()) return records[i];
  JournalRecord r;
  r.failed = true;
  const JournalRecordLines& at = indexed[i];
  // The line at `from`, out of the window of the journal read last, or read anew: the
  // undo goes from the last record to the first, so a window ends a little past `from`.
  const auto lineAt = [this](std::uint64_t from, std::string& line) {
    constexpr std::size_t kWindow = 1 << 20, kAhead = 64 << 10;
    const auto whole = [&] {
      return from >= windowAt && from < windowAt + window.size() &&
             window.find('\n', static_cast<std::size_t>(from - windowAt)) != std::string::npos;
    };
    // First a window that ends a little past the line; a line longer than that is read
    // from its start, in ever larger parts, up to its end.
    for (std::size_t size = kWindow; !whole(); size *= 2) {
      const std::uint64_t start = size > kWindow ? from : (from + kAhead > size ? from + kAhead - size : 0);
      if (const int err = platform::ReadFilePart(indexedPath, start, size, window)) {
        readAgainError = err;
        window.clear();
        return false;
      }
      windowAt = start;
      if (from >= windowAt + window.size()) {
        readAgainError = EIO;  // the journal is shorter than when it was read
        return false;
      }
      if (window.size() < size) break;  // the file ends on this line
    }
    const std::size_t begin = static_cast<std::size_t>(from - windowAt);
    const std::size_t end = window.find('\n', begin);
    line.assign(window, begin, (end == std::string::npos ? window.size() : end) - begin);
    return true;
  };
  std::string line;
  if (!lineAt(at.line, line)) return r;
  const auto f = Split(line);
  if (!KindFromWord(f[0], r.kind) || !ReadRecordOfForm(version, f, folders.size(), r)) {
    readAgainError = EIO;  // not the record that was read there
    r.failed = true;
    return r;
  }
  if (at.facts != 0) {
    if (!lineAt(at.line + at.facts, line)) {
      r.failed = true;
      return r;
    }
    const auto facts = Split(line);
    if (facts.size() >= 3 && facts[0] == "facts") ApplyFacts(facts, r);
  }
  r.failed = at.failed;
  return r;
}

bool JournalBeingWritten(const std::string& path, std::uint64_t process) {
  if (!platform::RecordFileInUse(path)) return false;
  // A process of that number runs: the run itself, or one of another machine's numbers
  // that happens to be taken here; either way the journal counts as in use.
  if (platform::ProcessRunning(process)) return true;
  using namespace std::chrono;
  const auto until = steady_clock::now() + seconds(2);
  while (steady_clock::now() < until) {
    std::this_thread::sleep_for(milliseconds(5));
    if (!platform::RecordFileInUse(path)) return false;
  }
  return true;
}

std::string JournalContents::FullPath(std::int32_t folder, const std::string& name) const {
  // The name comes back unchanged when it has no known folder or is already absolute.
  if (folder < 0 || static_cast<std::size_t>(folder) >= folders.size() || platform::IsAbsolutePath(name)) return name;
  // Parents are always named before their children: the chain ends.
  std::vector<std::int32_t> chain;
  for (std::int32_t at = folder; at >= 0 && static_cast<std::size_t>(at) < folders.size(); at = Folder(at).parent) {
    chain.push_back(at);
    // Stops a chain that would not lead back to lower numbers, and with it an endless loop.
    if (Folder(at).parent >= at) break;
  }
  std::string path;
  // The chain was gathered from the inside out, so it is joined backwards: for folder 1 "b" inside
  // folder 0 "/a", "/a" comes first, then "b".
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) path = platform::JoinPath(path, Folder(*it).name);
  // An empty name stands for the folder itself.
  return name.empty() ? path : platform::JoinPath(path, name);
}

std::int64_t JournalContents::NextSerial() const {
  if (!indexedPath.empty()) {
    return indexedLastSerial >= 0 ? static_cast<std::int64_t>(static_cast<std::uint32_t>(indexedLastSerial + 1)) : -1;
  }
  for (auto it = records.rbegin(); it != records.rend(); ++it) {
    // A file whose move or copy failed gave its serial to the next file.
    if (it->serial >= 0 && !it->failed) return static_cast<std::int64_t>(static_cast<std::uint32_t>(it->serial + 1));
  }
  return -1;
}

std::vector<std::string> ListJournals(const std::string& folder) {
  std::vector<std::string> out;
  std::vector<std::string> names;
  platform::ListNames(folder, names);
  constexpr std::string_view kExtension = ".journal";
  for (const std::string& name : names) {
    // The size check leaves out a file called just ".journal".
    if (name.size() > kExtension.size() && name.compare(name.size() - kExtension.size(), kExtension.size(), kExtension) == 0) {
      out.push_back(platform::JoinPath(folder, name));
    }
  }
  // Names begin with a fixed-width UTC time, so the order of the text is the order of the start
  // times.
  std::sort(out.begin(), out.end());
  return out;
}

namespace {

// How long a journal's text is: up to its first NUL, where the room a killed run mapped
// begins. Read a part at a time.
int JournalTextSize(const std::string& path, std::uint64_t& size) {
  constexpr std::size_t kPart = 1 << 20;
  std::string part;
  for (size = 0;; size += part.size()) {
    if (const int err = platform::ReadFilePart(path, size, kPart, part)) return err;
    if (const auto nul = part.find('\0'); nul != std::string::npos) {
      size += nul;
      return 0;
    }
    if (part.size() < kPart) {
      size += part.size();
      return 0;
    }
  }
}

int AppendMark(const std::string& path, const char* word) {
  std::uint64_t size = 0;
  if (JournalTextSize(path, size) != 0) return ENOENT;
  // The mark goes right after the last record, not after the room a killed run mapped,
  // on a line of its own even after a record that a kill cut short.
  return platform::CutAndAppend(path, size, std::string("\n") + word + "\t" + UtcNow(false) + "\n");
}

}  // namespace

// The word must stay the one KindWord gives for Undone, through which ReadJournal recognises it.
int MarkUndone(const std::string& path) { return AppendMark(path, "undone"); }

// ReadJournal looks for this word itself, as "kept" is no record kind.
int MarkKept(const std::string& path) { return AppendMark(path, "kept"); }

int MarkSerialStored(const std::string& path) { return AppendMark(path, std::string(kSerialStoredMark).c_str()); }

}  // namespace zelmor
