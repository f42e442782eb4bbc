#include "engine/journal/JournalingFileSystem.h"

#include <cstdint>
#include <functional>

#include "engine/platform/Platform.h"

namespace zelmor {

using Kind = JournalRecord::Kind;

std::size_t JournalingFileSystem::NodeOf(fs::Dir base) {
  // A move asks for the same two folders several times over.
  if (base != fs::kNoDir) {
    if (base == lastDir_[0]) return lastNode_[0];
    if (base == lastDir_[1]) return lastNode_[1];
  }
  if (const auto it = open_.find(base); it != open_.end()) {
    lastDir_[1] = lastDir_[0];
    lastNode_[1] = lastNode_[0];
    lastDir_[0] = base;
    lastNode_[0] = it->second;
    return it->second;
  }
  // Paths relative to no open folder are relative to the working folder.
  if (workingFolder_ == kNoNode) {
    workingFolder_ = nodes_.size();
    nodes_.push_back(Node{kNoNode, platform::CurrentFolder()});
  }
  return workingFolder_;
}

void JournalingFileSystem::Forget(fs::Dir dir) {
  for (fs::Dir& last : lastDir_) {
    if (last == dir) last = fs::kNoDir;
  }
}

std::int32_t JournalingFileSystem::Declared(std::size_t node) {
  if (nodes_[node].id != kNoFolder) return nodes_[node].id;
  // Parents first, each once: a deep tree is named level by level, without recursion.
  std::vector<std::size_t> chain;
  for (std::size_t at = node; at != kNoNode && nodes_[at].id == kNoFolder; at = nodes_[at].parent) chain.push_back(at);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    Node& n = nodes_[*it];
    const std::int32_t parent = n.parent == kNoNode ? kNoFolder : nodes_[n.parent].id;
    n.id = journal_.DeclareFolder(parent, n.name);
  }
  return nodes_[node].id;
}

JournalWriter::Place JournalingFileSystem::Where(fs::Dir base, const std::string& path) {
  if (platform::IsAbsolutePath(path)) return {kNoFolder, path};
  return {Declared(NodeOf(base)), path};
}

bool JournalingFileSystem::Written(int error) {
  if (error == 0) error = journal_.Error();
  if (error == 0) return true;
  if (failure_ == 0) {
    failure_ = error;
    if (onFailure_) onFailure_(error);
  }
  return false;
}

int JournalingFileSystem::OpenFolder(fs::Dir base, const std::string& path, bool followLink, fs::Dir& out) {
  const int err = inner_.OpenFolder(base, path, followLink, out);
  if (err != 0) return err;
  const std::size_t parent = platform::IsAbsolutePath(path) ? kNoNode : NodeOf(base);
  open_[out] = nodes_.size();
  Forget(out);
  nodes_.push_back(Node{parent, path});
  return 0;
}

void JournalingFileSystem::CloseFolder(fs::Dir dir) {
  open_.erase(dir);
  Forget(dir);
  {
    std::lock_guard lock(listingsMutex_);
    listings_.erase(dir);
  }
  if (identifiedIn_ == dir) identifiedIn_ = fs::kNoDir;
  inner_.CloseFolder(dir);
}

int JournalingFileSystem::ListFolder(fs::Dir dir, std::vector<fs::Entry>& entries) {
  const int err = inner_.ListFolder(dir, entries);
  Listing listing;
  if (err == 0) listing.Keep(entries);
  std::lock_guard lock(listingsMutex_);
  listings_[dir] = std::move(listing);
  return err;
}

void JournalingFileSystem::Listing::Keep(const std::vector<fs::Entry>& entries) {
  names.clear();
  files.clear();
  for (const fs::Entry& e : entries) {
    // A name past what 32 bits count is kept by no file system; such a file is looked
    // at as it is moved.
    if (e.kind != fs::EntryKind::File || e.listedNumber == 0 || names.size() + e.name.size() > UINT32_MAX) continue;
    files.push_back(File{static_cast<std::uint32_t>(names.size()), static_cast<std::uint32_t>(e.name.size()),
                         e.listedNumber});
    names += e.name;
  }
  std::size_t size = 16;
  while (size < 2 * files.size()) size *= 2;
  table.assign(size, 0);
  const std::string_view all(names);
  for (std::size_t i = 0; i < files.size() && i < UINT32_MAX; ++i) {
    std::size_t slot = std::hash<std::string_view>()(all.substr(files[i].at, files[i].length)) & (size - 1);
    while (table[slot] != 0) slot = (slot + 1) & (size - 1);
    table[slot] = static_cast<std::uint32_t>(i + 1);
  }
}

const std::uint64_t* JournalingFileSystem::Listing::Number(std::string_view name) const {
  if (table.empty()) return nullptr;
  const std::string_view all(names);
  const std::size_t mask = table.size() - 1;
  for (std::size_t slot = std::hash<std::string_view>()(name) & mask; table[slot] != 0; slot = (slot + 1) & mask) {
    const File& f = files[table[slot] - 1];
    if (all.substr(f.at, f.length) == name) return &f.number;
  }
  return nullptr;
}

fs::FileIdentity JournalingFileSystem::MovedIdentity(fs::Dir from, const std::string& name) {
  fs::FileIdentity id;
  const Node& folder = nodes_[Identified(from)];
  Listing* listing = nullptr;
  {
    std::lock_guard lock(listingsMutex_);
    if (const auto it = listings_.find(from); it != listings_.end()) listing = &it->second;
  }
  const std::uint64_t* number = nullptr;
  if (folder.deviceKnown && listing != nullptr && listing->numbers != Listing::Numbers::NotOwn) {
    number = listing->Number(name);
  }
  if (number != nullptr && listing->numbers == Listing::Numbers::Own) {
    id.device = folder.device;
    id.inode = *number;
    return id;
  }
  if (inner_.Identify(from, name, id) != 0) return fs::FileIdentity{};
  // The first file of a listing tells whether its numbers are the files' own: some file
  // systems list numbers of their own (FUSE ones without inode numbers, overlays of
  // several disks), and then each file of the folder is looked at as it is moved.
  if (number != nullptr) {
    listing->numbers = id.inode == *number && id.device == folder.device ? Listing::Numbers::Own
                                                                         : Listing::Numbers::NotOwn;
  }
  return id;
}

int JournalingFileSystem::MakeFolder(fs::Dir base, const std::string& path) {
  if (failure_ != 0) return fs::kNotJournaled;
  // A folder that is there already is not the run's to remove at an undo.
  if (inner_.IsTaken(base, path)) return EEXIST;
  if (!Written(journal_.Add(Kind::MakeFolder, Where(base, path)))) return fs::kNotJournaled;
  const int err = inner_.MakeFolder(base, path);
  if (err != 0) Written(journal_.MarkFailed(err));
  return err;
}

int JournalingFileSystem::RemoveFolder(fs::Dir base, const std::string& path) {
  if (failure_ != 0) return fs::kNotJournaled;
  if (!Written(journal_.Add(Kind::RemoveFolder, Where(base, path)))) return fs::kNotJournaled;
  const int err = inner_.RemoveFolder(base, path);
  if (err != 0) Written(journal_.MarkFailed(err));
  return err;
}

bool JournalingFileSystem::NoteTemporaries(fs::Dir toBase, const std::string& toPath) {
  const std::size_t slash = platform::LastSeparator(toPath);
  std::string folder = slash == std::string::npos ? std::string() : toPath.substr(0, slash);
  const std::size_t node = platform::IsAbsolutePath(toPath) ? kNoNode : NodeOf(toBase);
  if (temporaries_.count({node, folder}) != 0) return true;
  const JournalWriter::Place place = node == kNoNode ? JournalWriter::Place{kNoFolder, folder}
                                                     : JournalWriter::Place{Declared(node), folder};
  if (!Written(journal_.Add(Kind::Temporaries, place))) return false;
  temporaries_.emplace(node, std::move(folder));
  return true;
}

int JournalingFileSystem::ExpectTemporaries(fs::Dir folder) {
  if (failure_ != 0) return fs::kNotJournaled;
  return NoteTemporaries(folder, "x") ? 0 : fs::kNotJournaled;
}

void JournalingFileSystem::Remember(std::size_t node, int error, const fs::FolderId& id) {
  Node& n = nodes_[node];
  n.identified = true;
  n.deviceKnown = error == 0;
  n.device = id.device;
  n.mount = id.mount;
  n.inode = id.inode;
}

std::size_t JournalingFileSystem::Identified(fs::Dir dir) {
  const std::size_t node = NodeOf(dir);
  if (!nodes_[node].identified) {
    fs::FolderId id;
    Remember(node, inner_.IdentifyFolder(dir, id), id);
  }
  return node;
}

int JournalingFileSystem::IdentifyFolder(fs::Dir dir, fs::FolderId& id) {
  // A folder does not change what it is while it is open: the walk and the moves ask of
  // the same folders, and the disk is asked once.
  const auto it = open_.find(dir);
  if (it == open_.end()) return inner_.IdentifyFolder(dir, id);
  const Node& n = nodes_[it->second];
  if (n.identified && n.deviceKnown) {
    id = fs::FolderId{n.device, n.inode};
    id.mount = n.mount;
    return 0;
  }
  const int err = inner_.IdentifyFolder(dir, id);
  Remember(it->second, err, id);
  return err;
}

JournalingFileSystem::Passage JournalingFileSystem::MoveBetween(fs::Dir from, fs::Dir to) {
  const std::size_t first = Identified(from);
  const Node& b = nodes_[Identified(to)];
  const Node& a = nodes_[first];
  if (!a.deviceKnown || !b.deviceKnown) return Passage::Unknown;
  if (a.device != b.device) return Passage::Copy;
  if (a.mount == 0 || b.mount == 0) return Passage::Unknown;
  return a.mount == b.mount ? Passage::Rename : Passage::Copy;
}

int JournalingFileSystem::JournaledMove(fs::Dir from, const std::string& name, fs::Dir toBase,
                                        const std::string& toPath, Naming naming) {
  const auto moveBelow = [&] {
    return naming == Naming::Former ? inner_.Restore(from, name, toBase, toPath) : inner_.Move(from, name, toBase, toPath);
  };
  if (failure_ != 0) return fs::kNotJournaled;
  // A move that copies may leave its temporary in the target.
  const Passage passage = MoveBetween(from, toBase);
  if (passage == Passage::Copy && !NoteTemporaries(toBase, toPath)) return fs::kNotJournaled;
  // What is moved, so that an undo brings back this file and no other that took its name
  // since: a file renamed by its number, which it keeps; a copy by its size and time.
  // Another name tried for the same file needs no second look.
  if (identifiedIn_ != from || identifiedName_ != name) {
    identified_ = fs::FileIdentity{};
    if (passage == Passage::Rename) {
      identified_ = MovedIdentity(from, name);
    } else if (inner_.Identify(from, name, identified_) != 0) {
      identified_ = fs::FileIdentity{};
    }
    identifiedIn_ = identified_.Known() || identified_.inode != 0 ? from : fs::kNoDir;
    identifiedName_ = name;
  }
  const fs::FileIdentity& id = identified_;
  const SourceTimes times{id.modified, id.changed};
  if (!Written(journal_.Add(Kind::Move, Where(from, name), Where(toBase, toPath), id.size, id.modified, Serial(),
                            id.device, id.inode, id.Known() ? &times : nullptr))) {
    return fs::kNotJournaled;
  }
  int err = 0;
  if (!id.Known() && id.inode != 0) {
    // Written down by its number alone, the file must stay itself: a rename.
    err = inner_.Rename(from, name, toBase, toPath);
    if (err == EXDEV) {
      // The system copies this move after all (two mounts of one disk, a folder under
      // another quota): the copy will be told by the size and time of its source, written
      // before it is made, as is the folder its temporary may be left in.
      if (inner_.Identify(from, name, identified_) == 0) {
        const SourceTimes copied{identified_.modified, identified_.changed};
        if (!Written(journal_.AddFacts(identified_.size, identified_.modified, identified_.device, identified_.inode,
                                       &copied))) {
          return fs::kNotJournaled;
        }
      }
      if (!NoteTemporaries(toBase, toPath)) return fs::kNotJournaled;
      err = moveBelow();
    }
  } else {
    err = moveBelow();
  }
  if (err == 0) identifiedIn_ = fs::kNoDir;
  // A copy to another file system whose source had to stay is no failure of the record:
  // the undo finds the source where it was and removes the copy.
  if (err != 0 && (err & fs::kCopyKept) == 0) Written(journal_.MarkFailed(err));
  return err;
}

int JournalingFileSystem::Copy(fs::Dir from, const std::string& name, fs::Dir toBase, const std::string& toPath,
                               fs::FileIdentity& source) {
  if (failure_ != 0) return fs::kNotJournaled;
  if (!NoteTemporaries(toBase, toPath)) return fs::kNotJournaled;
  if (!Written(journal_.Add(Kind::Copy, Where(from, name), Where(toBase, toPath), -1, {}, Serial()))) {
    return fs::kNotJournaled;
  }
  const int err = inner_.Copy(from, name, toBase, toPath, source);
  if (err != 0) {
    Written(journal_.MarkFailed(err));
    return err;
  }
  // An undo deletes a copy only while it is as the run left it, and while its source is
  // the file that was read.
  fs::FileIdentity made;
  const SourceTimes read{source.modified, source.changed};
  if (inner_.Identify(toBase, toPath, made) == 0) {
    Written(journal_.AddFacts(made.size, made.modified, source.device, source.inode, source.Known() ? &read : nullptr));
  }
  return 0;
}

int JournalingFileSystem::PublishCopy(fs::PreparedCopy& copy, fs::Dir toBase, const std::string& toPath) {
  if (copy.error != 0) return copy.error;
  if (failure_ != 0) return fs::kNotJournaled;
  const SourceTimes read{copy.source.modified, copy.source.changed};
  if (!Written(journal_.Add(Kind::Copy, Where(copy.from, copy.name), Where(toBase, toPath), copy.size, copy.modified,
                            Serial(), copy.source.device, copy.source.inode, copy.source.Known() ? &read : nullptr))) {
    return fs::kNotJournaled;
  }
  const int err = inner_.PublishCopy(copy, toBase, toPath);
  if (err != 0) Written(journal_.MarkFailed(err));
  return err;
}

int JournalingFileSystem::Delete(fs::Dir dir, const std::string& name) {
  if (failure_ != 0) return fs::kNotJournaled;
  if (!Written(journal_.Add(Kind::Delete, Where(dir, name)))) return fs::kNotJournaled;
  const int err = inner_.Delete(dir, name);
  if (err != 0) Written(journal_.MarkFailed(err));
  return err;
}

int JournalingFileSystem::DeleteCopiedSource(fs::Dir dir, const std::string& name, const fs::FileIdentity& source) {
  // A deletion that did not happen is marked so: an undo would otherwise put a copy over
  // the source that stayed.
  if (failure_ != 0) return fs::kNotJournaled;
  if (!Written(journal_.Add(Kind::Delete, Where(dir, name)))) return fs::kNotJournaled;
  const int err = inner_.DeleteCopiedSource(dir, name, source);
  if (err != 0) Written(journal_.MarkFailed(err));
  return err;
}

int JournalingFileSystem::Reserving(fs::Dir toBase, const std::string& toPath) {
  if (failure_ != 0) return fs::kNotJournaled;
  return Written(journal_.AddReserving(Where(toBase, toPath))) ? 0 : fs::kNotJournaled;
}

int JournalingFileSystem::Reserved(FileTime modified) {
  return Written(journal_.AddReserved(modified)) ? 0 : fs::kNotJournaled;
}

int JournalingFileSystem::Flush(fs::Dir dir) {
  // Sources are deleted after this barrier: the journal reaches the disk with the copies.
  journal_.Sync();
  if (!Written(0)) return fs::kNotJournaled;
  return inner_.Flush(dir);
}

}  // namespace zelmor
