/*
 * Reads settings text into the Settings record and the window's fields, writes both back as text,
 * and replaces the file on disk. Reading goes line by line: a header picks the section, and the
 * section decides where the lines after it go. A load ends by showing the record in the fields,
 * and a save begins by taking the fields into the record. Storing a changed serial is a load and a
 * save under one file lock.
 */
#include "settings/SettingsFile.h"

#include <cerrno>

#include "engine/AsciiCase.h"
#include "engine/platform/FileLock.h"
#include "engine/platform/Platform.h"
#include "settings/FormValues.h"
#include "settings/SettingsExchange.h"

namespace zelmor {

namespace {

// The order of the last three matters: HandleLine steps from one to the next by adding 1, so 2
// (prefix) is followed by 3 (extensions) and 4 (destination).
enum Section { kParameter = 0, kFolders = 1, kFirstString = 2, kExtListString = 3, kDestString = 4 };

int SectionOfHeader(std::string_view rest) {
  if (EqualsIgnoreAsciiCase(rest, "Parameter]")) return kParameter;
  if (EqualsIgnoreAsciiCase(rest, "Folders]")) return kFolders;
  if (EqualsIgnoreAsciiCase(rest, "Strings]")) return kFirstString;
  // An unknown header starts the positional lines at the extension list.
  return kExtListString;
}

void HandleLine(std::string& line, int& section, Settings& settings, WindowFields& fields) {
  TrimLineEnd(line);
  if (!line.empty() && line[0] == '[') {
    section = SectionOfHeader(std::string_view(line).substr(1));
    return;
  }
  switch (section) {
    case kParameter: {
      const auto eq = line.find('=');
      if (eq == std::string::npos) return;
      const int key = FindSettingsKey(std::string_view(line).substr(0, eq));
      if (key < 0) return;
      SettingsField(settings, static_cast<std::size_t>(key)) =
          NumberFromText(std::string_view(line).substr(eq + 1));
      return;
    }
    case kFolders:
      // The first character is the tick and the rest the path: "1/photos" adds "/photos" ticked,
      // and a first character other than 1 adds it unticked.
      fields.AppendFolder(line.size() < 2 ? std::string() : line.substr(1),
                          !line.empty() && line[0] == '1');
      return;
    case kFirstString:
      fields.SetText(EditField::Prefix, line);
      break;
    case kExtListString:
      fields.SetText(EditField::Extensions, line);
      break;
    default:
      fields.SetText(EditField::Destination, line);
      return;  // every later line is the destination again
  }
  ++section;
}

// Bytes that would end or split a line cannot be stored in a text of the file.
bool StorableAsLine(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\x1a", 3)) == std::string_view::npos;
}

// Drops the bytes instead of refusing the text, since each of the three strings must fill exactly
// one line: "ab\ncd" becomes "abcd".
std::string AsLine(std::string_view text) {
  std::string line;
  line.reserve(text.size());
  for (char c : text) {
    if (c != '\r' && c != '\n' && c != '\x1a') line += c;
  }
  return line;
}

}  // namespace

std::string StartDir() { return platform::CurrentFolder(); }

std::string SettingsFilePath(const std::string& startDir) { return platform::JoinPath(startDir, kSettingsFileName); }

void TrimLineEnd(std::string& line) {
  std::size_t end = line.size();
  while (end > 0 && static_cast<unsigned char>(line[end - 1]) < 32) --end;
  line.resize(end);
}

void ReadSettingsText(std::string_view data, Settings& settings, WindowFields& fields) {
  const auto eof = data.find('\x1a');
  if (eof != std::string_view::npos) data = data.substr(0, eof);
  int section = kParameter;
  std::string line;
  for (char c : data) {
    // Carriage returns vanish wherever they stand, so CR LF and LF files read alike.
    if (c == '\r') continue;
    if (c == '\n') {
      HandleLine(line, section, settings, fields);
      line.clear();
      continue;
    }
    line += c;
  }
  // A last line without a line end still counts, while a text that ends in one adds no empty line,
  // which in the folders section would become an empty entry.
  if (!line.empty()) HandleLine(line, section, settings, fields);
}

std::string WriteSettingsText(const Settings& settings, const WindowFields& fields) {
  std::string out = "[Parameter]\r\n";
  const Settings defaults;
  for (std::size_t i = 0; i < kSettingsKeyCount; ++i) {
    // A file that never used a newer option reads and writes back byte for byte.
    if (i >= kAlwaysWrittenKeyCount && SettingsField(settings, i) == SettingsField(defaults, i)) continue;
    out += kSettingsKeys[i];
    out += '=';
    out += std::to_string(SettingsField(settings, i));
    out += "\r\n";
  }
  out += "[Strings]\r\n";
  // Reading tells these lines apart by position only, so the order must match Section, and an
  // empty text still writes its blank line.
  for (EditField f : {EditField::Prefix, EditField::Extensions, EditField::Destination}) {
    out += AsLine(fields.Text(f));
    out += "\r\n";
  }
  out += "[Folders]\r\n";
  for (int i = 0; i < fields.FolderCount(); ++i) {
    const std::string text = fields.FolderText(i);
    // A path with a line break would come back as two wrong entries; it is left out.
    if (!StorableAsLine(text)) continue;
    out += fields.FolderChecked(i) ? '1' : '0';
    out += text;
    out += "\r\n";
  }
  return out;
}

bool LoadSettings(const std::string& path, Settings& settings, WindowFields& fields) {
  std::string data;
  const bool read = platform::ReadWholeFile(path, data) == 0;
  bool lossy = false;
  if (read) ReadSettingsText(platform::SettingsTextFromBytes(std::move(data), lossy), settings, fields);
  SettingsToWindow(settings, fields);
  return read;
}

std::int32_t SerialAfterOthers(std::int32_t now, std::int32_t whenRead, std::int32_t runFirst, std::int32_t runNext) {
  if (now == whenRead) return runNext;
  // Unsigned arithmetic wraps where signed overflow would be undefined. With runFirst 10, runNext
  // 15 and now 40, `given` is 5 and the result 45.
  const std::uint32_t given = static_cast<std::uint32_t>(runNext) - static_cast<std::uint32_t>(runFirst);
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(now) + given);
}

int ChangeStoredSerial(const std::string& path, const std::function<std::int32_t(std::int32_t)>& change,
                       std::int32_t& stored, std::string* keptAs) {
  // Declared first, so that the lock object outlives both the load and the save below.
  platform::FileLock lock;
  (void)lock.Take(path);
  Settings settings;
  FormFields fields;
  LoadSettings(path, settings, fields);
  // `stored` is set before the save, so after an error it holds a serial that the file may not.
  stored = change(NumberFromText(fields.Text(EditField::NextSerial)));
  fields.SetText(EditField::NextSerial, std::to_string(stored));
  return SaveSettings(path, settings, fields, keptAs);
}

int RemoveUnfinishedSaves(const std::string& path) { return platform::RemoveUnfinishedReplacements(path); }

int KeepUnreadableSettings(const std::string& path, std::string& keptAs) {
  keptAs.clear();
  std::string data;
  // A file that cannot be read is not replaced either: the save fails for the same reason.
  if (platform::ReadWholeFile(path, data) != 0) return 0;
  bool lossy = false;
  // Called for the flag alone; the bytes are not moved away, because the copy below needs them
  // unchanged.
  platform::SettingsTextFromBytes(data, lossy);
  if (!lossy) return 0;
  for (int n = 1; n <= 100; ++n) {
    const std::string copy = path + (n == 1 ? std::string(".original") : ".original-" + std::to_string(n));
    platform::FileFacts facts;
    if (platform::LookAt(copy, facts) == 0) {
      // Kept by an earlier save that could not replace the file.
      std::string earlier;
      if (platform::ReadWholeFile(copy, earlier) == 0 && earlier == data) {
        keptAs = copy;
        return 0;
      }
      // The name is taken by something other than these bytes, so the next is tried: ".original",
      // ".original-2" and so on up to ".original-100".
      continue;
    }
    if (const int err = platform::ReplaceWholeFile(copy, data)) return err;
    keptAs = copy;
    return 0;
  }
  return EEXIST;
}

int SaveSettings(const std::string& path, Settings& settings, const WindowFields& fields, std::string* keptAs) {
  WindowToSettings(fields, settings);
  std::string kept;
  // The copy comes before the replacement: if it fails, the file stays as it was, though the
  // record has already taken the fields.
  if (const int err = KeepUnreadableSettings(path, kept)) return err;
  if (keptAs != nullptr) *keptAs = kept;
  return platform::ReplaceWholeFile(path, platform::SettingsBytesFromText(WriteSettingsText(settings, fields)));
}

}  // namespace zelmor
