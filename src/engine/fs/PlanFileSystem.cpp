#include "engine/fs/PlanFileSystem.h"

#include <cerrno>

#include "engine/platform/Platform.h"

namespace zelmor::fs {

const char* PlannedStepVerb(PlannedStep::Kind kind) {
  switch (kind) {
    case PlannedStep::Kind::MakeFolder: return "make folder";
    case PlannedStep::Kind::RemoveFolder: return "remove folder";
    case PlannedStep::Kind::Move: return "move";
    case PlannedStep::Kind::Copy: return "copy";
    case PlannedStep::Kind::Delete: return "delete";
  }
  return "?";
}

namespace {

// Whether the last name of `path` is longer than the file system below takes, which
// refuses it (ENAMETOOLONG): 255 bytes on Linux's file systems, 255 UTF-16 units on
// Windows'.
bool NameTooLong(const std::string& path) {
  const std::size_t slash = platform::LastSeparator(path);
  const std::string_view leaf = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
#ifdef _WIN32
  std::size_t units = 0;
  for (const char c : leaf) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) != 0x80) ++units;  // each character's first byte
    if (byte >= 0xF0) ++units;           // beyond the first plane: two units
  }
  return units > 255;
#else
  return leaf.size() > 255;
#endif
}

}  // namespace

std::string PlanFileSystem::Resolve(Dir base, const std::string& path) const {
  if (platform::IsAbsolutePath(path)) return path;
  std::string folder;
  if (const auto it = planned_.find(base); it != planned_.end()) {
    folder = it->second;
  } else if (base == kCurrentDir) {
    folder = platform::CurrentFolder();
  } else {
    folder = real_.PathOf(base);
  }
  if (folder.empty() || !platform::IsSeparator(folder.back())) folder += platform::kSeparator;
  return folder + path;
}

std::string PlanFileSystem::Key(const std::string& path) {
  const std::size_t slash = platform::LastSeparator(path);
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  auto it = ignoresCase_.find(folder);
  if (it == ignoresCase_.end()) {
    // A folder the plan makes is on the file system of the nearest one that is there.
    std::string there = folder;
    while (!there.empty() && !platform::IsFolder(there)) {
      while (!there.empty() && platform::IsSeparator(there.back())) there.pop_back();
      const std::size_t up = platform::LastSeparator(there);
      there = up == std::string::npos ? std::string() : there.substr(0, up + 1);
    }
    it = ignoresCase_.emplace(folder, platform::NamesIgnoreCase(there.empty() ? platform::CurrentFolder() : there)).first;
  }
  return it->second ? platform::FoldedCase(path) : path;
}

bool PlanFileSystem::Taken(const std::string& path) {
  const std::string key = Key(path);
  if (added_.count(key) != 0) return true;
  if (removed_.count(key) != 0) return false;
  return real_.IsTaken(kCurrentDir, path);
}

void PlanFileSystem::Add(const std::string& path) {
  const std::string key = Key(path);
  removed_.erase(key);
  added_.insert(key);
}

void PlanFileSystem::Drop(const std::string& path) {
  const std::string key = Key(path);
  added_.erase(key);
  removed_.insert(key);
}

int PlanFileSystem::OpenFolder(Dir base, const std::string& path, bool followLink, Dir& out) {
  const std::lock_guard lock(mutex_);
  const std::string full = Resolve(base, path);
  if (added_.count(Key(full)) != 0) {
    out = nextPlanned_--;
    planned_[out] = full;
    return 0;
  }
  // A folder the plan made holds only what the plan put there: nothing else is found in it.
  if (planned_.count(base) != 0) return ENOENT;
  if (removed_.count(Key(full)) != 0) return ENOENT;
  return real_.OpenFolder(base, path, followLink, out);
}

void PlanFileSystem::CloseFolder(Dir dir) {
  const std::lock_guard lock(mutex_);
  if (planned_.erase(dir) == 0) real_.CloseFolder(dir);
}

int PlanFileSystem::IdentifyFolder(Dir dir, FolderId& id) {
  const std::lock_guard lock(mutex_);
  if (const auto it = planned_.find(dir); it != planned_.end()) {
    id = FolderId{~0ull, std::hash<std::string>()(it->second)};
    return 0;
  }
  return real_.IdentifyFolder(dir, id);
}
int PlanFileSystem::ListFolder(Dir dir, std::vector<Entry>& entries) { return real_.ListFolder(dir, entries); }
int PlanFileSystem::CreationTime(Dir dir, const std::string& name, FileTime& time) {
  return real_.CreationTime(dir, name, time);
}
int PlanFileSystem::Times(Dir dir, const std::string& name, FileTimes& times) { return real_.Times(dir, name, times); }

int PlanFileSystem::ReadHead(Dir dir, const std::string& name, std::size_t limit, std::vector<unsigned char>& head,
                             std::int64_t& size) {
  return real_.ReadHead(dir, name, limit, head, size);
}

std::optional<std::string> PlanFileSystem::RealPathOf(const std::string& full) {
  const std::string key = Key(full);
  if (const auto it = placedFrom_.find(key); it != placedFrom_.end()) return it->second;
  if (added_.count(key) != 0 || removed_.count(key) != 0) return std::nullopt;
  return full;
}

int PlanFileSystem::Identify(Dir dir, const std::string& name, FileIdentity& id) {
  const std::lock_guard lock(mutex_);
  const std::optional<std::string> real = RealPathOf(Resolve(dir, name));
  if (!real) return ENOENT;
  return real_.Identify(kCurrentDir, *real, id);
}

int PlanFileSystem::OpenToRead(Dir dir, const std::string& path, std::unique_ptr<FileReader>& reader) {
  std::optional<std::string> real;
  {
    // A date worker reads a video's movie box while the walk plans: the plan is looked
    // up under the lock, and the file opened without it.
    const std::lock_guard lock(mutex_);
    real = RealPathOf(Resolve(dir, path));
  }
  if (!real) return ENOENT;
  return real_.OpenToRead(kCurrentDir, *real, reader);
}

bool PlanFileSystem::IsTaken(Dir base, const std::string& path) {
  const std::lock_guard lock(mutex_);
  return Taken(Resolve(base, path));
}

int PlanFileSystem::MakeFolder(Dir base, const std::string& path) {
  const std::lock_guard lock(mutex_);
  const std::string full = Resolve(base, path);
  if (NameTooLong(full)) return ENAMETOOLONG;
  if (Taken(full)) return EEXIST;
  Add(full);
  Planned({PlannedStep::Kind::MakeFolder, full, {}});
  return 0;
}

int PlanFileSystem::RemoveFolder(Dir base, const std::string& path) {
  const std::lock_guard lock(mutex_);
  const std::string full = Resolve(base, path);
  const std::string prefix = full + platform::kSeparator;
  // Empty by then: every real entry planned away, and nothing planned into it.
  const std::string prefixKey = Key(full) + platform::kSeparator;
  const auto inside = added_.lower_bound(prefixKey);
  if (inside != added_.end() && inside->compare(0, prefixKey.size(), prefixKey) == 0) return ENOTEMPTY;
  Dir real = kNoDir;
  if (const int openErr = real_.OpenFolder(kCurrentDir, full, true, real); openErr == 0) {
    std::vector<Entry> entries;
    const int listErr = real_.ListFolder(real, entries);
    real_.CloseFolder(real);
    if (listErr != 0) return listErr;
    for (const Entry& e : entries) {
      if (removed_.count(Key(prefix + e.name)) == 0) return ENOTEMPTY;
    }
  } else if (added_.count(Key(full)) == 0) {
    return openErr;
  }
  Drop(full);
  Planned({PlannedStep::Kind::RemoveFolder, full, {}});
  return 0;
}

int PlanFileSystem::Move(Dir from, const std::string& name, Dir toBase, const std::string& toPath) {
  const std::lock_guard lock(mutex_);
  const std::string source = Resolve(from, name);
  const std::string target = Resolve(toBase, toPath);
  if (NameTooLong(target)) return ENAMETOOLONG;
  if (Taken(target)) return EEXIST;
  // A file the plan moved twice is still the one first taken.
  const std::optional<std::string> real = RealPathOf(source);
  Drop(source);
  placedFrom_.erase(Key(source));
  Add(target);
  if (real) placedFrom_[Key(target)] = *real;
  Planned({PlannedStep::Kind::Move, source, target});
  return 0;
}

int PlanFileSystem::Copy(Dir from, const std::string& name, Dir toBase, const std::string& toPath,
                         FileIdentity& copied) {
  const std::lock_guard lock(mutex_);
  // A planned copy stands for the file as it is now.
  copied.size = 0;
  const std::string source = Resolve(from, name);
  const std::string target = Resolve(toBase, toPath);
  if (NameTooLong(target)) return ENAMETOOLONG;
  if (Taken(target)) return EEXIST;
  const std::optional<std::string> real = RealPathOf(source);
  Add(target);
  if (real) placedFrom_[Key(target)] = *real;
  Planned({PlannedStep::Kind::Copy, source, target});
  return 0;
}

int PlanFileSystem::Delete(Dir dir, const std::string& name) {
  const std::lock_guard lock(mutex_);
  const std::string source = Resolve(dir, name);
  Drop(source);
  placedFrom_.erase(Key(source));
  Planned({PlannedStep::Kind::Delete, source, {}});
  return 0;
}

int PlanFileSystem::DeleteCopiedSource(Dir dir, const std::string& name, const FileIdentity&) {
  return Delete(dir, name);
}

int PlanFileSystem::Flush(Dir) { return 0; }

void PlanFileSystem::Planned(PlannedStep step) {
  if (sink_) {
    sink_(step);
  } else {
    steps_.push_back(std::move(step));
  }
}

}  // namespace zelmor::fs
