// MakeUniqueName's suffix parsing on any name, against a set of taken names: it ends, it
// ends on a free name, and it keeps the folder part and the text from the first dot on.
// Input: the wanted name, then NUL-separated taken names.
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "engine/DestinationNames.h"

namespace {

class TakenNames final : public zelmor::fs::FileSystem {
 public:
  std::set<std::string> taken;
  int probes = 0;
  bool IsTaken(zelmor::fs::Dir, const std::string& path) override {
    ++probes;
    return taken.count(path) != 0;
  }
  int OpenFolder(zelmor::fs::Dir, const std::string&, bool, zelmor::fs::Dir&) override { return ENOSYS; }
  void CloseFolder(zelmor::fs::Dir) override {}
  int IdentifyFolder(zelmor::fs::Dir, zelmor::fs::FolderId&) override { return ENOSYS; }
  int ListFolder(zelmor::fs::Dir, std::vector<zelmor::fs::Entry>&) override { return ENOSYS; }
  int CreationTime(zelmor::fs::Dir, const std::string&, zelmor::FileTime&) override { return ENOSYS; }
  int Times(zelmor::fs::Dir, const std::string&, zelmor::fs::FileTimes&) override { return ENOSYS; }
  int ReadHead(zelmor::fs::Dir, const std::string&, std::size_t, std::vector<unsigned char>&, std::int64_t&) override {
    return ENOSYS;
  }
  int MakeFolder(zelmor::fs::Dir, const std::string&) override { return ENOSYS; }
  int RemoveFolder(zelmor::fs::Dir, const std::string&) override { return ENOSYS; }
  int Move(zelmor::fs::Dir, const std::string&, zelmor::fs::Dir, const std::string&) override { return ENOSYS; }
  int Copy(zelmor::fs::Dir, const std::string&, zelmor::fs::Dir, const std::string&, zelmor::fs::FileIdentity&) override {
    return ENOSYS;
  }
  int Delete(zelmor::fs::Dir, const std::string&) override { return ENOSYS; }
  int DeleteTemporary(zelmor::fs::Dir, const std::string&) override { return ENOSYS; }
  int DeleteCopiedSource(zelmor::fs::Dir, const std::string&, const zelmor::fs::FileIdentity&) override { return ENOSYS; }
  int Flush(zelmor::fs::Dir) override { return ENOSYS; }
  // Naming only asks whether names are taken: everything else is refused, said here one by
  // one, as the interface gives no answers of its own.
  int Identify(zelmor::fs::Dir, const std::string&, zelmor::fs::FileIdentity&) override { return ENOSYS; }
  int OpenToRead(zelmor::fs::Dir, const std::string&, std::unique_ptr<zelmor::fs::FileReader>&) override {
    return ENOSYS;
  }
  int Rename(zelmor::fs::Dir, const std::string&, zelmor::fs::Dir, const std::string&) override { return ENOSYS; }
  int Restore(zelmor::fs::Dir, const std::string&, zelmor::fs::Dir, const std::string&) override { return ENOSYS; }
  void SetVerifyCopies(bool) override {}
  void StopCopiesWhen(const std::atomic<std::int32_t>*) override {}
  bool CanPrepareCopies() const override { return false; }
  void PrepareCopy(zelmor::fs::Dir, const std::string&, zelmor::fs::Dir, zelmor::fs::PreparedCopy& out) override {
    out.error = ENOSYS;
  }
  void MakeCopiesDurable(const std::vector<zelmor::fs::PreparedCopy*>&) override {}
  int PublishCopy(zelmor::fs::PreparedCopy&, zelmor::fs::Dir, const std::string&) override { return ENOSYS; }
  void DiscardCopy(zelmor::fs::PreparedCopy&) override {}
  int ExpectTemporaries(zelmor::fs::Dir) override { return ENOSYS; }
  std::uint64_t RemoveLeftTemporaries(zelmor::fs::Dir) override { return 0; }
  void WatchReservations(zelmor::fs::ReservationLog*) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::size_t start = input.find('\0');
  const std::string wanted = input.substr(0, start);
  TakenNames fs;
  fs.taken.insert(wanted);
  while (start != std::string::npos) {
    const std::size_t next = input.find('\0', start + 1);
    fs.taken.insert(input.substr(start + 1, next == std::string::npos ? std::string::npos : next - start - 1));
    start = next;
  }
  std::string path = wanted;
  zelmor::MakeUniqueName(fs, zelmor::fs::kCurrentDir, path, 0);
  if (fs.taken.count(path) != 0) std::abort();
  if (fs.probes > static_cast<int>(fs.taken.size()) + 2) std::abort();  // m taken variants, m + 1 probes
  const auto slash = wanted.rfind('/');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  if (path.compare(0, nameStart, wanted, 0, nameStart) != 0) std::abort();
  const auto dot = wanted.find('.', nameStart);
  if (dot != std::string::npos) {
    const std::string tail = wanted.substr(dot);
    if (path.size() < tail.size() || path.compare(path.size() - tail.size(), tail.size(), tail) != 0) std::abort();
  }
  return 0;
}
