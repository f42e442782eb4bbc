/*
 * Checks how old journals are told apart and pruned, on real files in a temporary tree.
 * JournalFolder fills a folder with files of chosen kinds: it has the real JournalWriter write a
 * journal in a scratch folder, takes its bytes and puts them under the wanted name, then adds
 * marks with the engine's own functions. The first test compares ReadJournalStatus and
 * MayBeRemoved with a table and with the full reader. The others run PruneJournals and compare
 * what is left on disk with the counts it returns.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/journal/Journal.h"
#include "engine/journal/JournalRetention.h"
#include "engine/platform/Utf8Path.h"
#include "support/TempTree.h"

namespace zelmor {
namespace {

// The first six are journals in different states; the last four are things under a journal's name
// that must not be taken for one.
enum class Kind { Complete, CutShort, Undone, CutShortUndone, SerialStored, SerialStoredUndone, NotAJournal, Empty, Link, Folder };

// Binary mode keeps the bytes exact, line ends and zero bytes included. A file that cannot be
// opened gives an empty string.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Journals of each kind as runs leave them, under names of the test's choosing.
class JournalFolder {
 public:
  JournalFolder() { tree.Folder("journals"); }

  void Add(const std::string& name, Kind kind) {
    const std::string path = tree.Path("journals/" + name);
    switch (kind) {
      case Kind::Complete:
      case Kind::Undone:
        Write(path, Made(false));
        if (kind == Kind::Undone) {
          EXPECT_EQ(MarkUndone(path), 0) << path;
        }
        break;
      case Kind::SerialStored:
      case Kind::SerialStoredUndone:
        Write(path, Made(false));
        // The serial mark goes in before the undo mark, in the order a run and its later undo
        // would write them.
        EXPECT_EQ(MarkSerialStored(path), 0) << path;
        if (kind == Kind::SerialStoredUndone) {
          EXPECT_EQ(MarkUndone(path), 0) << path;
        }
        break;
      case Kind::CutShort:
      case Kind::CutShortUndone:
        Write(path, Made(true));
        if (kind == Kind::CutShortUndone) {
          EXPECT_EQ(MarkUndone(path), 0) << path;
        }
        break;
      // The text closes with the same "end" line as a finished journal, so that line alone must
      // not make a file pass for one.
      case Kind::NotAJournal: tree.File("journals/" + name, "my notes\nend\n"); break;
      case Kind::Empty: tree.File("journals/" + name, ""); break;
      case Kind::Link:
        if (!test::TempTree::LinksWork()) {
          // Where no link can be made, a file that is no journal stands in for it.
          Write(tree.Path("journals/" + name), "");
          break;
        }
        // The target is a complete journal outside the pruned folder. A status read through the
        // link would call it removable, and a prune that followed it would show in the target.
        Write(tree.Path("elsewhere.journal"), Made(false));
        tree.Link("journals/" + name, tree.Path("elsewhere.journal"));
        break;
      case Kind::Folder: tree.Folder("journals/" + name); break;
    }
  }

  // Sorted because a directory iterator gives names in no fixed order, while the tests compare
  // whole lists.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(tree.Path("journals"))) names.push_back(platform::Utf8FromPath(e.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
  }

  test::TempTree tree;

 private:
  // The bytes of a journal: a run that ended, or one killed after a few changes (its
  // file as the kill leaves it, mapped room included).
  std::string Made(bool killed) {
    JournalHead head;
    head.destination = "/dest";
    int error = 0;
    auto writer = JournalWriter::Create(tree.Path("scratch"), head, error);
    // ASSERT_NE cannot be used in a function that returns a value, so the null case is reported
    // and then left by hand.
    EXPECT_NE(writer, nullptr);
    if (writer == nullptr) return {};
    writer->Add({JournalRecord::Kind::Move, "/src/a.jpg", "/dest/IMG000000.jpg", 3, {}});
    const std::string path = writer->Path();
    std::string bytes;
    // Read while the writer is still open, before closing it writes the end; a finished run is
    // read after the reset instead. The reset comes before the removal in both cases, so no open
    // file is removed.
    if (killed) bytes = Slurp(path);
    writer.reset();
    if (!killed) bytes = Slurp(path);
    std::remove(path.c_str());
    return bytes;
  }
  static void Write(const std::string& path, const std::string& bytes) {
    // The temporary stream closes at the end of this statement, so the bytes are on disk before a
    // mark is added to the file.
    std::ofstream(path, std::ios::binary) << bytes;
  }
};

// A journal may be removed once it is complete or undone; a run cut short and not undone may not.
// The status calls an undone journal not complete even if its run ended, and `ended` keeps that
// fact: Undone has complete false and ended true, CutShortUndone has both false.
TEST(JournalRetention, TheStatusOfEachKindOfFile) {
  JournalFolder f;
  const struct {
    Kind kind;
    bool journal, complete, undone, removable;
  } cases[] = {
      {Kind::Complete, true, true, false, true},      {Kind::CutShort, true, false, false, false},
      {Kind::Undone, true, false, true, true},        {Kind::CutShortUndone, true, false, true, true},
      {Kind::NotAJournal, false, false, false, false}, {Kind::Empty, false, false, false, false},
      {Kind::Link, false, false, false, false},       {Kind::Folder, false, false, false, false},
      // The mark that the run's next serial reached its settings file follows the end.
      {Kind::SerialStored, true, true, false, true},  {Kind::SerialStoredUndone, true, false, true, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string name = "k" + std::to_string(n++) + ".journal";
    SCOPED_TRACE(name);
    f.Add(name, c.kind);
    const JournalStatus s = ReadJournalStatus(f.tree.Path("journals/" + name));
    EXPECT_EQ(s.journal, c.journal);
    EXPECT_EQ(s.complete, c.complete);
    EXPECT_EQ(s.undone, c.undone);
    EXPECT_EQ(MayBeRemoved(s), c.removable);
    const bool stored = c.kind == Kind::SerialStored || c.kind == Kind::SerialStoredUndone;
    EXPECT_EQ(s.serialStored, stored);
    EXPECT_EQ(s.ended, c.complete || c.kind == Kind::Undone || c.kind == Kind::SerialStoredUndone);
    if (c.journal) {
      EXPECT_EQ(s.size, std::filesystem::file_size(f.tree.Path("journals/" + name)));
      // The full reader agrees.
      JournalContents contents;
      ASSERT_TRUE(ReadJournal(f.tree.Path("journals/" + name), contents));
      // The two readers use `complete` differently: here it means that the end was written, undone
      // or not, so it is compared with `ended`.
      EXPECT_EQ(contents.complete, s.ended);
      EXPECT_EQ(contents.serialStored, stored);
      EXPECT_EQ(contents.undone, c.undone);
    }
  }
}

// The limit covers finished runs, and a run cut short stays on top of it. With keep 2 and j1 cut
// short, j2 goes while j3 and j4 stay, so kept is 3 and cutShort 1. Files that are no journals
// stay but are not in kept: in the last case five names remain and kept is 1.
TEST(JournalRetention, PruneKeepsTheNewestAndWhatMayStillBeNeeded) {
  using K = Kind;
  const struct {
    const char* what;
    std::vector<Kind> files;  // named j1.journal (oldest) on
    std::size_t keep;
    std::vector<std::string> left;
    std::size_t kept, cutShort;
  } cases[] = {
      {"the oldest go", {K::Complete, K::Complete, K::Complete, K::Complete, K::Complete}, 3,
       {"j3", "j4", "j5"}, 3, 0},
      {"no more than kept", {K::Complete, K::Complete, K::Complete}, 3, {"j1", "j2", "j3"}, 3, 0},
      {"fewer than kept", {K::Complete}, 50, {"j1"}, 1, 0},
      {"keep nothing", {K::Complete, K::Undone, K::Complete}, 0, {}, 0, 0},
      {"a run cut short stays", {K::CutShort, K::Complete, K::Complete, K::Complete}, 2, {"j1", "j3", "j4"}, 3, 1},
      {"cut short and undone goes", {K::CutShortUndone, K::Complete, K::Complete}, 1, {"j3"}, 1, 0},
      {"undone goes", {K::Undone, K::CutShort, K::Complete}, 0, {"j2"}, 1, 1},
      {"the run in progress stays", {K::Complete, K::CutShort}, 0, {"j2"}, 1, 1},
      {"other files neither count nor go",
       {K::Complete, K::NotAJournal, K::Empty, K::Link, K::Folder, K::Complete, K::Complete}, 1,
       {"j2", "j3", "j4", "j5", "j7"}, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    JournalFolder f;
    // Files are made in the order of their names, oldest first. The numbers stay below 10, so
    // sorting the names as text keeps that order.
    for (std::size_t i = 0; i < c.files.size(); ++i) f.Add("j" + std::to_string(i + 1) + ".journal", c.files[i]);
    f.tree.File("journals/notes.txt", "kept");
    const PruneOutcome out = PruneJournals(f.tree.Path("journals"), c.keep);
    std::vector<std::string> left;
    for (std::string name : f.Names()) {
      if (name == "notes.txt") continue;
      // Cuts the eight characters of the extension: "j3.journal" becomes "j3", as the table writes
      // it.
      left.push_back(name.substr(0, name.size() - std::string(".journal").size()));
    }
    EXPECT_EQ(left, c.left);
    // notes.txt is in neither count, so the difference is exactly the journals that went.
    EXPECT_EQ(out.removed.size(), c.files.size() - c.left.size());
    EXPECT_EQ(out.kept, c.kept);
    EXPECT_EQ(out.cutShort, c.cutShort);
    EXPECT_TRUE(out.failed.empty());
    EXPECT_EQ(f.tree.Read("journals/notes.txt"), "kept");
    // Exists just in the case with a link, and there only where links can be made.
    if (f.tree.Exists("elsewhere.journal")) {
      EXPECT_TRUE(ReadJournalStatus(f.tree.Path("elsewhere.journal")).complete);  // a link's target is left alone
    }
  }
}

// A folder that does not exist gives an empty outcome, even with keep 0.
TEST(JournalRetention, AMissingFolderIsNothingToPrune) {
  test::TempTree t;
  const PruneOutcome out = PruneJournals(t.Path("none"), 0);
  EXPECT_TRUE(out.removed.empty());
  EXPECT_EQ(out.kept, 0u);
}

}  // namespace
}  // namespace zelmor
