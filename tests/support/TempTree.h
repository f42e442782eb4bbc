#pragma once

#include <ctime>
#include <map>
#include <string>
#include <vector>

// Skips the test where no links can be made.
#define ZELMOR_SKIP_WITHOUT_LINKS() \
  if (!::zelmor::test::TempTree::LinksWork()) GTEST_SKIP() << "links cannot be made on this system"

namespace zelmor::test {

// A real folder tree in a fresh temporary folder, removed with everything in it at the end.
class TempTree {
 public:
  // Under $TMPDIR (or /tmp) unless a parent folder is given.
  explicit TempTree(const std::string& parent = {});
  ~TempTree();
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& root() const { return root_; }
  std::string Path(const std::string& rel) const;

  // Writes a file, making its folders; the content defaults to the relative path itself,
  // so every file's content tells where it came from.
  void File(const std::string& rel, const std::string& content);
  void File(const std::string& rel) { File(rel, rel); }
  void Folder(const std::string& rel);
  void Link(const std::string& rel, const std::string& target);
  // Whether links can be made here: Windows asks a privilege for them, and Wine makes
  // none.
  static bool LinksWork();
  void SetModified(const std::string& rel, std::time_t when);

  bool Exists(const std::string& rel) const;
  std::string Read(const std::string& rel) const;
  // Relative path -> content of every file and link ("-> target") below `rel`; folders
  // appear with a trailing "/" and an empty content.
  std::map<std::string, std::string> Snapshot(const std::string& rel = "") const;
  // Relative paths of the files below `rel`, in name order.
  std::vector<std::string> Files(const std::string& rel = "") const;

 private:
  std::string root_;
};

}  // namespace zelmor::test
