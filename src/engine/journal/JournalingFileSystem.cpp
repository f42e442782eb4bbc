#include "engine/journal/JournalingFileSystem.h"

#include "engine/platform/Platform.h"

namespace zelmor {

using Kind = JournalRecord::Kind;

std::size_t JournalingFileSystem::NodeOf(fs::Dir base) {
  if (const auto it = open_.find(base); it != open_.end()) return it->second;
  // Paths relative to no open folder are relative to the working folder.
  if (workingFolder_ == kNoNode) {
    workingFolder_ = nodes_.size();
    nodes_.push_back(Node{kNoNode, platform::CurrentFolder()});
  }
  return workingFolder_;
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
  nodes_.push_back(Node{parent, path});
  return 0;
}

void JournalingFileSystem::CloseFolder(fs::Dir dir) {
  open_.erase(dir);
  if (identifiedIn_ == dir) identifiedIn_ = fs::kNoDir;
  inner_.CloseFolder(dir);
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

bool JournalingFileSystem::Crosses(fs::Dir from, fs::Dir to) {
  const auto device = [&](fs::Dir dir, bool& known) -> std::uint64_t {
    Node& n = nodes_[NodeOf(dir)];
    if (!n.deviceKnown) {
      fs::FolderId id;
      n.deviceKnown = inner_.IdentifyFolder(dir, id) == 0;
      n.device = id.device;
    }
    known = n.deviceKnown;
    return n.device;
  };
  bool fromKnown = false, toKnown = false;
  const std::uint64_t a = device(from, fromKnown);
  const std::uint64_t b = device(to, toKnown);
  return fromKnown && toKnown && a != b;
}

int JournalingFileSystem::Move(fs::Dir from, const std::string& name, fs::Dir toBase, const std::string& toPath) {
  if (failure_ != 0) return fs::kNotJournaled;
  // What is moved, so that an undo brings back this file and no other that took its name
  // since. Another name tried for the same file needs no second look.
  if (identifiedIn_ != from || identifiedName_ != name) {
    identified_ = fs::FileIdentity{};
    identifiedIn_ = inner_.Identify(from, name, identified_) == 0 ? from : fs::kNoDir;
    identifiedName_ = name;
  }
  // Between two file systems the move is a copy: its temporary may be left in the target.
  if (Crosses(from, toBase) && !NoteTemporaries(toBase, toPath)) return fs::kNotJournaled;
  const fs::FileIdentity& id = identified_;
  if (!Written(journal_.Add(Kind::Move, Where(from, name), Where(toBase, toPath), id.size, id.modified, Serial(),
                            id.device, id.inode))) {
    return fs::kNotJournaled;
  }
  const int err = inner_.Move(from, name, toBase, toPath);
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
  // An undo deletes a copy only while it is as the run left it.
  fs::FileIdentity made;
  if (inner_.Identify(toBase, toPath, made) == 0) Written(journal_.AddFacts(made.size, made.modified));
  return 0;
}

int JournalingFileSystem::PublishCopy(fs::PreparedCopy& copy, fs::Dir toBase, const std::string& toPath) {
  if (copy.error != 0) return copy.error;
  if (failure_ != 0) return fs::kNotJournaled;
  if (!Written(journal_.Add(Kind::Copy, Where(copy.from, copy.name), Where(toBase, toPath), copy.size, copy.modified,
                            Serial()))) {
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

int JournalingFileSystem::Flush(fs::Dir dir) {
  // Sources are deleted after this barrier: the journal reaches the disk with the copies.
  journal_.Sync();
  if (!Written(0)) return fs::kNotJournaled;
  return inner_.Flush(dir);
}

}  // namespace zelmor
