#include "support/TempTree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace zelmor::test {

namespace stdfs = std::filesystem;

TempTree::TempTree(const std::string& parent) {
  std::string base = parent;
  if (base.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    base = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  }
  std::string pattern = base + "/zelmor-test-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed in " + base);
  root_ = pattern;
}

TempTree::~TempTree() {
  std::error_code ec;
  // Folders made read-only by a test must be writable again to be removed.
  for (auto it = stdfs::recursive_directory_iterator(root_, ec); !ec && it != stdfs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
  }
  ::chmod(root_.c_str(), 0700);
  stdfs::remove_all(root_, ec);
}

std::string TempTree::Path(const std::string& rel) const { return rel.empty() ? root_ : root_ + "/" + rel; }

void TempTree::File(const std::string& rel, const std::string& content) {
  const stdfs::path p = Path(rel);
  stdfs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

void TempTree::Folder(const std::string& rel) { stdfs::create_directories(Path(rel)); }

void TempTree::Link(const std::string& rel, const std::string& target) {
  const stdfs::path p = Path(rel);
  stdfs::create_directories(p.parent_path());
  if (::symlink(target.c_str(), p.c_str()) != 0) throw std::runtime_error("symlink failed");
}

void TempTree::SetModified(const std::string& rel, std::time_t when) {
  const struct timespec times[2] = {{when, 0}, {when, 0}};
  if (::utimensat(AT_FDCWD, Path(rel).c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
    throw std::runtime_error("utimensat failed");
  }
}

bool TempTree::Exists(const std::string& rel) const {
  struct stat st {};
  return ::lstat(Path(rel).c_str(), &st) == 0;
}

std::string TempTree::Read(const std::string& rel) const {
  std::ifstream in(Path(rel), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + rel);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::map<std::string, std::string> TempTree::Snapshot(const std::string& rel) const {
  std::map<std::string, std::string> out;
  const stdfs::path base = Path(rel);
  for (auto it = stdfs::recursive_directory_iterator(base); it != stdfs::recursive_directory_iterator(); ++it) {
    const std::string r = it->path().lexically_relative(base).string();
    if (it->is_symlink()) {
      out[r] = "-> " + stdfs::read_symlink(it->path()).string();
      it.disable_recursion_pending();
    } else if (it->is_directory()) {
      out[r + "/"] = "";
    } else {
      out[r] = Read(rel.empty() ? r : rel + "/" + r);
    }
  }
  return out;
}

std::vector<std::string> TempTree::Files(const std::string& rel) const {
  std::vector<std::string> files;
  for (const auto& [path, content] : Snapshot(rel)) {
    if (path.back() != '/') files.push_back(path);
  }
  return files;
}

}  // namespace zelmor::test
