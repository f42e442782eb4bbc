#include "engine/Finisher.h"

#include <algorithm>
#include <cerrno>
#include <unordered_set>

#include "engine/platform/Platform.h"

namespace zelmor {

namespace {

// Source folders kept open while gathered files are placed: files of a few folders
// alternate as their dates interleave, and each reopening costs a look at the disk.
constexpr std::size_t kOpenSources = 32;

}  // namespace

Finisher::Finisher(fs::FileSystem& fs, WalkReport& report, const fs::FolderHandle& destination, bool extracting,
                   bool removeEmptied)
    : fs_(fs),
      report_(report),
      outcome_(report.outcome()),
      destination_(destination),
      extracting_(extracting),
      removeEmptied_(removeEmptied) {}

void Finisher::DeleteCopiedSources(fs::Dir dir, const std::string& folderPath, std::vector<PendingDelete>& pending) {
  if (pending.empty()) return;
  // A source goes only once its copy is on stable storage, and only while its name still
  // leads to the very file that was copied. Copies made in place lie beside their
  // sources: in capture order, in many folders.
  int flushError = 0;
  if (extracting_ || pending.front().folder == kNoSource) {
    flushError = fs_.Flush(extracting_ ? destination_.get() : dir);
  } else {
    std::unordered_set<std::uint32_t> flushed;
    for (const PendingDelete& p : pending) {
      fs::Dir at = fs::kNoDir;
      if (flushError != 0 || !flushed.insert(p.folder).second) continue;
      flushError = OpenSource(p.folder, at);
      if (flushError == 0) flushError = fs_.Flush(at);
    }
  }
  for (const PendingDelete& p : pending) {
    // In capture order the sources lie in many folders, each opened again as needed.
    fs::Dir at = dir;
    const int openError = p.folder == kNoSource ? 0 : OpenSource(p.folder, at);
    const auto path = [&] {
      return platform::JoinPath(p.folder == kNoSource ? folderPath : SourcePath(p.folder), p.name);
    };
    if (flushError != 0) {
      ++outcome_.copied;
      report_.Fail(path(), "flush copy, source kept", flushError);
    } else if (const int err = openError != 0 ? openError : fs_.DeleteCopiedSource(at, p.name, p.source)) {
      ++outcome_.copied;
      report_.Fail(path(), "delete source after copy", err);
    } else if (extracting_) {
      ++outcome_.copiedAndDeleted;
    } else {
      ++outcome_.renamed;
    }
  }
  pending.clear();
}

bool Finisher::RemoveEmptied(fs::Dir parent, const std::string& name) {
  if (!removeEmptied_ || fs_.RemoveFolder(parent, name) != 0) return false;
  ++outcome_.foldersRemoved;
  return true;
}

void Finisher::Made(std::string path) { madeFolders_.push_back(std::move(path)); }

void Finisher::RemoveFoldersMadeForNothing() {
  // A folder is made for the file about to go into it; when that file could not go (a
  // full disk, a name refused), it stays empty. The deepest first, so that a date
  // folder's year goes with it.
  for (auto it = madeFolders_.rbegin(); it != madeFolders_.rend(); ++it) {
    fs::Dir dir = fs::kNoDir;
    if (fs_.OpenFolder(destination_.get(), *it, false, dir) != 0) continue;
    std::vector<fs::Entry> entries;
    const bool empty = fs_.ListFolder(dir, entries) == 0 && entries.empty();
    fs_.CloseFolder(dir);
    if (empty) (void)fs_.RemoveFolder(destination_.get(), *it);
  }
  madeFolders_.clear();
}

std::uint32_t Finisher::AddSource(std::uint32_t parent, const std::string& name, const fs::FolderId& id) {
  SourceFolder folder;
  folder.parent = parent;
  folder.name = name;
  folder.id = id;
  sourceFolders_.push_back(std::move(folder));
  return static_cast<std::uint32_t>(sourceFolders_.size() - 1);
}

void Finisher::SourceLeft(std::uint32_t folder, std::int32_t remaining) { sourceFolders_[folder].remaining = remaining; }

void Finisher::Placed(std::uint32_t folder) {
  SourceFolder& s = sourceFolders_[folder];
  if (--s.remaining == 0) s.emptied = true;
}

void Finisher::RemoveEmptiedSources() {
  // Children were entered after their parents: backwards, a folder is done before its parent.
  for (std::size_t i = sourceFolders_.size(); i-- > 0;) {
    const SourceFolder& s = sourceFolders_[i];
    // A listed folder is never removed, only what lies below it.
    if (!s.emptied || s.parent == kNoSource) continue;
    if (removeEmptied_) {
      CloseSource(static_cast<std::uint32_t>(i));  // an open folder cannot be removed everywhere
      fs::Dir parent = fs::kNoDir;
      if (OpenSource(s.parent, parent) == 0 && fs_.RemoveFolder(parent, s.name) == 0) ++outcome_.foldersRemoved;
    }
    Placed(s.parent);
  }
  openSources_.clear();
}

int Finisher::OpenSource(std::uint32_t folder, fs::Dir& dir) {
  // Up from the folder to the nearest one still open, then down again, each folder
  // opened within its parent and never through a link.
  std::vector<std::uint32_t> chain;
  fs::Dir base = fs::kCurrentDir;
  for (std::uint32_t at = folder;;) {
    const auto open = std::find_if(openSources_.begin(), openSources_.end(), [at](const auto& o) { return o.first == at; });
    if (open != openSources_.end()) {
      std::rotate(openSources_.begin(), open, open + 1);
      base = openSources_.front().second.get();
      break;
    }
    chain.push_back(at);
    at = sourceFolders_[at].parent;
    if (at == kNoSource) break;
  }
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const SourceFolder& s = sourceFolders_[*it];
    fs::Dir opened = fs::kNoDir;
    if (const int err = fs_.OpenFolder(base, s.name, s.parent == kNoSource, opened)) return err;
    fs::FolderHandle handle(fs_, opened);
    fs::FolderId id;
    if (const int err = fs_.IdentifyFolder(opened, id)) return err;
    if (id != s.id) return ENOENT;  // another folder under the walked one's name
    openSources_.insert(openSources_.begin(), {*it, std::move(handle)});
    if (openSources_.size() > kOpenSources) openSources_.pop_back();
    base = opened;
  }
  // A folder whose files are about to be placed is listed once more, as when the walk
  // met it: the layers below then know each file by the number listed beside its name,
  // and a move needs no look at its file. Once only, so that files of more folders
  // than stay open, whose folders are opened again and again, cost no listing each.
  SourceFolder& s = sourceFolders_[folder];
  if (!chain.empty() && chain.front() == folder && s.remaining > 0 && !s.relisted) {
    s.relisted = true;
    std::vector<fs::Entry> entries;
    fs_.ListFolder(base, entries);
  }
  dir = base;
  return 0;
}

void Finisher::CloseSource(std::uint32_t folder) {
  std::erase_if(openSources_, [folder](const auto& o) { return o.first == folder; });
}

std::string Finisher::SourcePath(std::uint32_t folder) const {
  std::vector<const std::string*> names;
  for (std::uint32_t at = folder; at != kNoSource; at = sourceFolders_[at].parent) names.push_back(&sourceFolders_[at].name);
  std::string path;
  for (auto it = names.rbegin(); it != names.rend(); ++it) path = platform::JoinPath(path, **it);
  return path;
}

}  // namespace zelmor
