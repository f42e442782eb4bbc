#include "settings/SettingsFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "engine/AsciiCase.h"
#include "settings/SettingsExchange.h"

namespace zelmor {

namespace {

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
      fields.AppendFolder(line.size() < 2 ? std::string() : line.substr(1),
                          !line.empty() && line[0] == '1');
      return;
    case kFirstString:
      fields.SetText(EditField::Edit3, line);
      break;
    case kExtListString:
      fields.SetText(EditField::Edit7, line);
      break;
    default:
      fields.SetText(EditField::Edit2, line);
      return;  // every later line is the destination again
  }
  ++section;
}

// Bytes that would end or split a line cannot be stored in a text of the file.
bool StorableAsLine(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\x1a", 3)) == std::string_view::npos;
}

std::string AsLine(std::string_view text) {
  std::string line;
  line.reserve(text.size());
  for (char c : text) {
    if (c != '\r' && c != '\n' && c != '\x1a') line += c;
  }
  return line;
}

}  // namespace

std::string StartDir() {
  std::string dir(4096, '\0');
  while (::getcwd(dir.data(), dir.size()) == nullptr) {
    if (errno != ERANGE) return ".";
    dir.resize(dir.size() * 2);
  }
  dir.resize(dir.find('\0'));
  return dir;
}

std::string SettingsFilePath(const std::string& startDir) {
  if (startDir.empty()) return kSettingsFileName;
  return startDir.back() == '/' ? startDir + kSettingsFileName : startDir + "/" + kSettingsFileName;
}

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
    if (c == '\r') continue;
    if (c == '\n') {
      HandleLine(line, section, settings, fields);
      line.clear();
      continue;
    }
    line += c;
  }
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
  for (EditField f : {EditField::Edit3, EditField::Edit7, EditField::Edit2}) {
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
  std::ifstream in(path, std::ios::binary);
  bool read = false;
  if (in) {
    std::ostringstream data;
    data << in.rdbuf();
    ReadSettingsText(std::move(data).str(), settings, fields);
    read = true;
  }
  SettingsToWindow(settings, fields);
  return read;
}

int SaveSettings(const std::string& path, Settings& settings, const WindowFields& fields) {
  WindowToSettings(fields, settings);
  const std::string text = WriteSettingsText(settings, fields);

  std::string temp = path + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  int err = 0;
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0 && err == 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno != EINTR) err = errno;
      continue;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // A new file gets the usual permissions; an existing one keeps its own.
  struct stat existing {};
  const mode_t mode = ::stat(path.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : 0644;
  if (err == 0 && ::fchmod(fd, mode) != 0) err = errno;
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && std::rename(temp.c_str(), path.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(temp.c_str());
    return err;
  }
  // The rename itself reaches the disk with its folder.
  const auto slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  return 0;
}

}  // namespace zelmor
