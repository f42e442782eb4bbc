/*
 * Totals the files a run would take, and their bytes if asked, by walking its folders depth first,
 * then puts the totals into the run's progress. Folders being counted wait on an explicit stack
 * with their handles open, so depth does not use up the call stack. One set of folder identities
 * spans the whole count and starts with the destination in it. The thread owns its scope but only
 * refers to the run's state and progress, so both must outlive it.
 */
#include "run/CountingWalk.h"

#include <memory>
#include <unordered_set>
#include <utility>

#include "engine/Companions.h"
#include "engine/MatchExtension.h"
#include "engine/fs/NativeFileSystem.h"
#include "engine/platform/Platform.h"

namespace zelmor {

namespace {

struct FolderIdHash {
  std::size_t operator()(const fs::FolderId& id) const {
    // Inodes repeat across devices, so both go in: inode 2 on device 1 gives 2000006 ^ 1 =
    // 2000007.
    return std::hash<std::uint64_t>()(id.inode * 1000003u ^ id.device);
  }
};

// One folder being counted: its open handle and the sub-folders still to enter.
struct Level {
  fs::FolderHandle handle;
  std::vector<std::string> folders;
};

}  // namespace

std::optional<CountedFiles> CountFiles(fs::FileSystem& fs, const CountScope& scope, const std::function<bool()>& stop) {
  std::unordered_set<fs::FolderId, FolderIdHash> seen;
  if (!scope.destination.empty()) {
    fs::Dir dest = fs::kNoDir;
    // A link is followed here, so that the identity kept is the real folder's; if it cannot be
    // opened, nothing is excluded.
    if (fs.OpenFolder(fs::kCurrentDir, scope.destination, true, dest) == 0) {
      fs::FolderHandle handle(fs, dest);
      fs::FolderId id;
      if (fs.IdentifyFolder(dest, id) == 0) seen.insert(id);
    }
  }
  CountedFiles counted;
  std::vector<fs::Entry> entries;
  std::vector<Level> stack;
  // Enters `name` of `base` and counts its files; its sub-folders wait on the stack.
  const auto enter = [&](fs::Dir base, const std::string& name, bool followLink) {
    fs::Dir dir = fs::kNoDir;
    if (fs.OpenFolder(base, name, followLink, dir) != 0) return;
    Level level{fs::FolderHandle(fs, dir), {}};
    fs::FolderId id;
    // Marked before it is listed: a folder met again, listed twice or lying below another listed
    // one, adds nothing the second time.
    if (fs.IdentifyFolder(dir, id) != 0 || !seen.insert(id).second) return;
    entries.clear();
    if (fs.ListFolder(dir, entries) != 0) return;
    // Companions are counted as the walk groups them, as if every date let their leaders in.
    FolderCompanions companions;
    if (scope.companions) {
      std::vector<std::string_view> names(entries.size());
      std::vector<bool> file(entries.size());
      std::vector<bool> taken(entries.size());
      for (std::size_t i = 0; i < entries.size(); ++i) {
        names[i] = entries[i].name;
        file[i] = entries[i].kind == fs::EntryKind::File;
        taken[i] = file[i] && MatchExtension(entries[i].name, entries[i].name.rfind('.'), scope.extList);
      }
      companions = FindCompanions(names, file, taken);
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const fs::Entry& e = entries[i];
      if (e.kind == fs::EntryKind::Folder) {
        level.folders.push_back(e.name);
      } else if (e.kind == fs::EntryKind::File && (MatchExtension(e.name, e.name.rfind('.'), scope.extList) ||
                                                   (!companions.Empty() && companions.Follows(i)))) {
        ++counted.files;
        fs::FileIdentity file;
        // A file whose size cannot be had still counts as a file but adds no bytes.
        if (scope.sizes && fs.Identify(dir, e.name, file) == 0 && file.Known()) {
          counted.bytes += static_cast<std::uint64_t>(file.size);
        }
      }
    }
    stack.push_back(std::move(level));
  };
  for (const std::string& folder : scope.folders) {
    if (stop()) return std::nullopt;
    // A listed folder may be a link the user chose; below it, links are never followed.
    enter(fs::kCurrentDir, folder, true);
    while (!stack.empty()) {
      if (stop()) return std::nullopt;
      Level& top = stack.back();
      if (top.folders.empty()) {
        stack.pop_back();
        continue;
      }
      // Moved out first because enter may grow the stack and leave `top` dangling; do not use
      // `top` after that call. The parent's level stays on the stack, which keeps the base handle
      // in place for its sub-folders.
      const std::string name = std::move(top.folders.back());
      top.folders.pop_back();
      enter(top.handle.get(), name, false);
    }
  }
  return counted;
}

CountingWalk::CountingWalk(CountScope scope, const std::atomic<std::int32_t>& runState, RunProgress& progress)
    : thread_([this, scope = std::move(scope), &runState, &progress] {
        // The count only informs: it takes what time the run leaves.
        platform::RunThisThreadInBackground();
        fs::NativeFileSystem fs;
        const auto stop = [&] { return stop_.load(std::memory_order_relaxed) || runState.load(std::memory_order_relaxed) < 0; };
        const std::optional<CountedFiles> counted = CountFiles(fs, scope, stop);
        if (!counted || stop()) return;
        progress.total.store(counted->files);
        progress.totalBytes.store(counted->bytes);
        // Stored last, so that a reader who sees the kind finds both totals already there.
        progress.totalKind.store(scope.dated ? TotalKind::About : TotalKind::Exact);
      }) {}

CountingWalk::~CountingWalk() {
  // Without the stop, the join would last until the whole count was done.
  Stop();
  Join();
}

void CountingWalk::Join() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace zelmor
