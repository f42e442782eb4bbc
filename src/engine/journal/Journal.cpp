#include "engine/journal/Journal.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sstream>

#include "engine/platform/Platform.h"

namespace zelmor {

namespace {

const char* KindWord(JournalRecord::Kind kind) {
  switch (kind) {
    case JournalRecord::Kind::MakeFolder: return "mkdir";
    case JournalRecord::Kind::RemoveFolder: return "rmdir";
    case JournalRecord::Kind::Move: return "move";
    case JournalRecord::Kind::Copy: return "copy";
    case JournalRecord::Kind::Delete: return "delete";
    case JournalRecord::Kind::Undone: return "undone";
  }
  return "?";
}

bool KindFromWord(const std::string& word, JournalRecord::Kind& kind) {
  for (auto k : {JournalRecord::Kind::MakeFolder, JournalRecord::Kind::RemoveFolder, JournalRecord::Kind::Move,
                 JournalRecord::Kind::Copy, JournalRecord::Kind::Delete, JournalRecord::Kind::Undone}) {
    if (word == KindWord(k)) {
      kind = k;
      return true;
    }
  }
  return false;
}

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

void AppendEscaped(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::size_t plain = 0;  // the start of bytes not yet appended, which need no escape
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto u = static_cast<unsigned char>(text[i]);
    if (u >= 0x20 && u != 0x7f && u != '\\') continue;
    out.append(text.data() + plain, i - plain);
    plain = i + 1;
    if (u == '\\') {
      out += "\\\\";
    } else if (u == '\t') {
      out += "\\t";
    } else if (u == '\n') {
      out += "\\n";
    } else {
      const char hex[4] = {'\\', 'x', kHex[u >> 4], kHex[u & 15]};
      out.append(hex, 4);
    }
  }
  out.append(text.data() + plain, text.size() - plain);
}

std::string EscapeField(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  AppendEscaped(out, text);
  return out;
}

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
// name the user's files and folders. Folders that exist keep their permissions.
void MakePrivateFolders(const std::string& path) {
  for (std::size_t at = 1; at <= path.size(); ++at) {
    if (at < path.size() && !platform::IsSeparator(path[at])) continue;
    const std::string part = path.substr(0, at);
    if (!platform::IsFolder(part)) platform::MakeFolder(part, true);
  }
}

}  // namespace

std::unique_ptr<JournalWriter> JournalWriter::Create(const std::string& folder, const JournalHead& head, int& error) {
  MakePrivateFolders(folder);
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

JournalWriter::~JournalWriter() {
  file_.Append("end\n");
  file_.Close();
}

void JournalWriter::Add(const JournalRecord& r) { Add(r.kind, {{}, r.path}, {{}, r.target}, r.size, r.modified); }

namespace {

void AppendPath(std::string& out, JournalWriter::PathParts parts) {
  if (!parts.escapedFolder.empty() && !platform::IsAbsolutePath(parts.name)) {
    out += parts.escapedFolder;
    // The separator is escaped like any byte of the path (a backslash doubles).
    if (!platform::IsSeparator(parts.escapedFolder.back())) AppendEscaped(out, std::string_view(&platform::kSeparator, 1));
  }
  AppendEscaped(out, parts.name);
}

template <typename Number>
void AppendNumber(std::string& out, Number n, int width = 0) {
  char text[24];
  const auto end = std::to_chars(text, text + sizeof text, n).ptr;
  for (auto digits = end - text; digits < width; ++digits) out += '0';
  out.append(text, end);
}

}  // namespace

void JournalWriter::Add(JournalRecord::Kind kind, PathParts path, PathParts target, std::int64_t size,
                        FileTime modified) {
  line_.clear();
  line_ += KindWord(kind);
  line_ += '\t';
  AppendPath(line_, path);
  if (kind == JournalRecord::Kind::Move || kind == JournalRecord::Kind::Copy) {
    line_ += '\t';
    AppendPath(line_, target);
    line_ += '\t';
    AppendNumber(line_, static_cast<long long>(size));
    line_ += '\t';
    AppendNumber(line_, static_cast<long long>(modified.sec));
    line_ += '.';
    AppendNumber(line_, modified.nsec, 9);
  }
  line_ += '\n';
  // One write per record: it reaches the kernel whole before the next operation begins.
  file_.Append(line_);
}

void JournalWriter::Sync() { file_.Sync(); }

namespace {

// A journal's text: up to the first NUL, where the room mapped by a run that was killed
// begins.
bool JournalText(const std::string& path, std::string& text) {
  if (platform::ReadWholeFile(path, text) != 0) return false;
  const auto nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  return true;
}

}  // namespace

bool ReadJournal(const std::string& path, JournalContents& c) {
  std::string text;
  if (!JournalText(path, text)) return false;
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != kJournalMagic) return false;
  while (std::getline(in, line)) {
    const auto f = Split(line);
    if (f[0] == "started" && f.size() >= 2) {
      c.head.started = f[1];
    } else if (f[0] == "setting" && f.size() >= 3) {
      const int key = FindSettingsKey(f[1]);
      if (key >= 0) SettingsField(c.head.settings, static_cast<std::size_t>(key)) = NumberFromText(f[2]);
    } else if (f[0] == "text" && f.size() >= 3) {
      std::string& field = f[1] == "prefix" ? c.head.prefix : f[1] == "ext" ? c.head.extList : c.head.destination;
      field = UnescapeField(f[2]);
    } else if (f[0] == "folder" && f.size() >= 3) {
      c.head.folders.emplace_back(UnescapeField(f[2]), f[1] == "1");
    } else if (f[0] == "end") {
      c.complete = true;
    } else {
      JournalRecord r;
      if (!KindFromWord(f[0], r.kind)) continue;  // a record cut by a kill, or unknown
      if (r.kind == JournalRecord::Kind::Undone) {
        c.undone = true;
        continue;
      }
      if (f.size() < 2) continue;
      r.path = UnescapeField(f[1]);
      if (r.kind == JournalRecord::Kind::Move || r.kind == JournalRecord::Kind::Copy) {
        if (f.size() < 5) continue;
        r.target = UnescapeField(f[2]);
        r.size = std::strtoll(f[3].c_str(), nullptr, 10);
        const auto dot = f[4].find('.');
        r.modified.sec = std::strtoll(f[4].substr(0, dot).c_str(), nullptr, 10);
        r.modified.nsec = dot == std::string::npos ? 0 : static_cast<std::int32_t>(std::strtol(f[4].c_str() + dot + 1, nullptr, 10));
      }
      c.records.push_back(std::move(r));
    }
  }
  return true;
}

std::vector<std::string> ListJournals(const std::string& folder) {
  std::vector<std::string> out;
  std::vector<std::string> names;
  platform::ListNames(folder, names);
  constexpr std::string_view kExtension = ".journal";
  for (const std::string& name : names) {
    if (name.size() > kExtension.size() && name.compare(name.size() - kExtension.size(), kExtension.size(), kExtension) == 0) {
      out.push_back(platform::JoinPath(folder, name));
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

int MarkUndone(const std::string& path) {
  std::string text;
  if (!JournalText(path, text)) return ENOENT;
  // The mark goes right after the last record, not after the room a killed run mapped,
  // on a line of its own even after a record that a kill cut short.
  return platform::CutAndAppend(path, text.size(), "\nundone\t" + UtcNow(false) + "\n");
}

}  // namespace zelmor
