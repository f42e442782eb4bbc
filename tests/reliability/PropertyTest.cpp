// Random trees with hostile names, random options: after every run, nothing is lost,
// duplicated or touched that should not be, and every taken file is where the naming
// rules put it. A failing seed is printed; ZELMOR_SEED=n replays one seed, ZELMOR_SEEDS=n
// runs that many.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <set>

#include "engine/AsciiCase.h"
#include "engine/DestinationNames.h"
#include "engine/FolderWalk.h"
#include "engine/MatchExtension.h"
#include "engine/journal/Journal.h"
#include "engine/platform/Platform.h"
#include "engine/journal/JournalingFileSystem.h"
#include "engine/journal/UndoJournal.h"
#include "support/RandomNames.h"
#include "support/WalkHarness.h"

namespace zelmor {
namespace {

using test::HostileName;
using test::HostileStem;
using test::Random;

struct SourceFile {
  std::string rel;      // below the tree root
  std::string content;  // unique: tells where a file came from
};

struct Scenario {
  Settings settings;
  std::string extList;
  std::vector<SourceFile> files;
  std::map<std::string, std::string> links;  // rel -> target
  std::string prefix;
};

Scenario Generate(Random& r, test::TempTree& tree) {
  Scenario s;
  int id = 0;
  std::vector<std::string> folders = {"src"};
  for (int i = 0; i < 12; ++i) {
    const std::string parent = r.Pick(folders);
    std::string name = r.OneIn(4) ? "folder " + std::to_string(i) : HostileStem(r, 1000 + i);
    if (name == "." || name == "..") name = "f" + std::to_string(i);
    const std::string rel = parent + "/" + name;
    if (tree.Exists(rel)) continue;
    tree.Folder(rel);
    folders.push_back(rel);
  }
  const int fileCount = 150 + r.Below(150);
  for (int i = 0; i < fileCount; ++i) {
    const std::string rel = r.Pick(folders) + "/" + HostileName(r, i);
    if (tree.Exists(rel)) continue;
    std::string content = "file " + std::to_string(++id) + " ";
    const int size = r.OneIn(10) ? 0 : r.Below(3000);
    if (size == 0) content.clear();  // an empty file: its name tells it apart below
    for (int k = 0; k < size; ++k) content += static_cast<char>('a' + r.Below(26));
    if (content.empty()) content = std::string();  // several empty files share one content
    tree.File(rel, content);
    s.files.push_back({rel, content});
  }
  // Where links cannot be made (Wine), the trees have none.
  for (int i = 0; i < (test::TempTree::LinksWork() ? 4 : 0); ++i) {
    const std::string rel = r.Pick(folders) + "/link" + std::to_string(i) + ".jpg";
    const std::string target = i % 2 == 0 ? s.files.front().rel : "..";
    tree.Link(rel, target == ".." ? ".." : tree.Path(target));
    s.links[rel] = target == ".." ? ".." : tree.Path(target);
  }
  // Names the destination holds already.
  for (const char* name : {"IMG000000.jpg", "IMG000001.JPG", "same.jpg", "same[0].jpg", "photo.png",
                           "000000/IMG000002.png", "000001/same.jpg", "x[3].jpg"}) {
    if (r.OneIn(2)) tree.File(std::string("dest/") + name, std::string("resident ") + name);
  }
  Settings& o = s.settings;
  o.ExtMode = r.Below(3);
  o.MoveFile = r.OneIn(4) ? 0 : 1;
  o.Numbering = r.OneIn(3) ? 0 : 1;
  o.Partition = r.Pick(std::vector<int>{0, 0, 3, 10});
  o.DelFolder = r.Below(2);
  o.nInit = r.Below(40);
  o.order = r.Pick(std::vector<int>{0, 3, 6});
  o.swDate1 = 0;
  s.extList = r.Pick(std::vector<std::string>{"jpg;png", "jpg,jpeg; png", "JPG;;gz", "png"});
  s.prefix = r.Pick(std::vector<std::string>{"IMG", "pic.x_", "写真"});
  return s;
}

// Name order of the walk, written out again here so that the engine's own sort is checked.
bool BeforeInWalk(const fs::Entry& a, const fs::Entry& b) {
  std::string ua = a.name, ub = b.name;
  for (char& c : ua) c = AsciiUpper(c);
  for (char& c : ub) c = AsciiUpper(c);
  const auto unsignedLess = [](const std::string& x, const std::string& y) {
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(),
                                        [](char p, char q) { return static_cast<unsigned char>(p) < static_cast<unsigned char>(q); });
  };
  if (ua != ub) return unsignedLess(ua, ub);
  return unsignedLess(a.name, b.name);
}

// The order in which a run meets the files below `rel`: by upper-cased name, folders
// entered where they stand. Links are not followed.
void WalkOrder(const test::TempTree& tree, const std::string& rel, std::vector<std::string>& out) {
  std::vector<fs::Entry> entries;
  for (const auto& [path, content] : tree.Snapshot(rel)) {
    const bool folder = path.back() == '/';
    const std::string name = folder ? path.substr(0, path.size() - 1) : path;
    if (name.find('/') != std::string::npos) continue;
    platform::FileFacts facts;
    platform::LookAt(tree.Path(rel + "/" + name), facts);
    entries.push_back({name, facts.link ? fs::EntryKind::Link : folder ? fs::EntryKind::Folder : fs::EntryKind::File});
  }
  std::sort(entries.begin(), entries.end(), BeforeInWalk);
  for (const auto& e : entries) {
    if (e.kind == fs::EntryKind::Folder) WalkOrder(tree, rel + "/" + e.name, out);
    if (e.kind == fs::EntryKind::File) out.push_back(rel + "/" + e.name);
  }
}

// Whether `actual` is `expected`, or `expected` with a "[n]" suffix before the first dot
// of its name (replacing a "[k]" suffix the name had).
bool SuffixedFrom(const std::string& expected, const std::string& actual) {
  if (actual == expected) return true;
  std::string probe = expected;
  const std::size_t nameStart = probe.rfind('/') == std::string::npos ? 0 : probe.rfind('/') + 1;
  // Strip what MakeUniqueName would strip, then compare the shape.
  if (actual.compare(0, nameStart, probe, 0, nameStart) != 0) return false;
  const std::size_t dot = probe.find('.', nameStart);
  const std::string tail = dot == std::string::npos ? "" : probe.substr(dot);
  std::string stem = probe.substr(nameStart, (dot == std::string::npos ? probe.size() : dot) - nameStart);
  if (!stem.empty() && stem.back() == ']') {
    const std::size_t open = stem.rfind('[');
    if (open != std::string::npos &&
        std::all_of(stem.begin() + static_cast<long>(open) + 1, stem.end() - 1, [](char c) { return c >= '0' && c <= '9'; }) &&
        stem.size() - open - 2 <= 9) {
      stem.resize(open);
    }
  }
  const std::string name = actual.substr(nameStart);
  if (name.size() < stem.size() + tail.size() + 3) return false;
  if (name.compare(0, stem.size(), stem) != 0 || name.compare(name.size() - tail.size(), tail.size(), tail) != 0) return false;
  const std::string suffix = name.substr(stem.size(), name.size() - stem.size() - tail.size());
  return suffix.size() >= 3 && suffix.front() == '[' && suffix.back() == ']' &&
         std::all_of(suffix.begin() + 1, suffix.end() - 1, [](char c) { return c >= '0' && c <= '9'; });
}

std::string SerialName(const Scenario& s, std::int32_t serial, const std::string& name) {
  if (s.settings.Numbering == 0) return name;
  const std::string ext = name.substr(name.rfind('.') + 1);
  char digits[64];
  std::snprintf(digits, sizeof digits, "%0*d", s.settings.order, serial);
  return s.prefix + digits + "." + ext;
}

struct Totals {
  std::size_t restored = 0;
  std::size_t taken = 0;
  std::size_t failed = 0;
  std::size_t suffixed = 0;
};

void CheckSeed(std::uint64_t seed, Totals& totals) {
  SCOPED_TRACE(testing::Message() << "replay with ZELMOR_SEED=" << seed);
  Random r(seed);
  test::WalkHarness h;
  Scenario s = Generate(r, h.tree);
  h.settings = s.settings;
  h.texts.extList = s.extList;
  h.texts.prefix = s.prefix;

  // Which files the run takes, in the order it takes them, before anything moves.
  std::vector<std::string> order;
  WalkOrder(h.tree, "src", order);
  std::vector<std::string> taken;
  for (const auto& rel : order) {
    const std::string name = rel.substr(rel.rfind('/') + 1);
    if (MatchExtension(name, name.rfind('.'), s.extList)) taken.push_back(rel);
  }
  std::map<std::string, std::string> contentOf;
  for (const auto& f : s.files) contentOf[f.rel] = f.content;
  const auto before = h.tree.Snapshot();

  // Every run keeps a journal, as real runs do; the journal is undone at the end.
  test::TempTree journalFolder;
  int journalError = 0;
  auto journal = JournalWriter::Create(journalFolder.root(), JournalHead{}, journalError);
  ASSERT_NE(journal, nullptr);
  const std::string journalPath = journal->Path();
  {
    JournalingFileSystem journaling(h.posix, *journal);
    h.Run(journaling);
  }
  journal.reset();
  const auto after = h.tree.Snapshot();
  totals.taken += h.outcome.taken;
  totals.failed += h.outcome.failures.size();

  // Where each content is now.
  std::map<std::string, std::multiset<std::string>> placesOf;
  std::multiset<std::string> contentsBefore, contentsAfter;
  for (const auto& [p, c] : before) {
    if (p.back() != '/' && c.rfind("-> ", 0) != 0) contentsBefore.insert(c);
  }
  for (const auto& [p, c] : after) {
    if (p.back() == '/' || c.rfind("-> ", 0) == 0) continue;
    contentsAfter.insert(c);
    placesOf[c].insert(p);
    EXPECT_EQ(p.find(".zelmor-"), std::string::npos) << "temporary file left: " << p;
  }

  std::set<std::string> failedPaths;
  for (const auto& f : h.outcome.failures) {
    EXPECT_EQ(f.error, ENAMETOOLONG) << f.path << " " << f.action;
    // The run names a file with the system's separator ("\\" on Windows); the tree's
    // relative paths use "/".
    std::string rel = f.path.substr(h.tree.root().size() + 1);
    std::replace(rel.begin(), rel.end(), platform::kSeparator, '/');
    failedPaths.insert(rel);
  }

  // Nothing lost or duplicated: moves keep the multiset, copies add each taken file once.
  std::multiset<std::string> expected = contentsBefore;
  if (s.settings.ExtMode == 1) {
    for (const auto& rel : taken) {
      if (!failedPaths.count(rel)) expected.insert(contentOf.at(rel));
    }
  }
  EXPECT_EQ(contentsAfter, expected);

  // Every taken file is where the naming rules put it; serials run from nInit on.
  std::int32_t serial = s.settings.nInit;
  for (const auto& rel : taken) {
    const std::string content = contentOf.at(rel);
    const std::string folder = rel.substr(0, rel.rfind('/'));
    const std::string name = rel.substr(rel.rfind('/') + 1);
    std::string target;
    if (s.settings.MoveFile != 0) {
      target = "dest/";
      if (s.settings.Partition != 0) target += FolderName(FolderNumber(serial, s.settings.Partition)) + "/";
    } else {
      target = folder + "/";
    }
    target += SerialName(s, serial, name);
    if (failedPaths.count(rel)) {
      // Its serial goes to the next file.
      EXPECT_EQ(after.count(rel), 1u) << "a failed file left its place: " << rel;
      continue;
    }
    ++serial;
    if (content.empty()) continue;  // empty files share their content; counted above
    bool found = false;
    for (const auto& place : placesOf[content]) {
      found |= SuffixedFrom(target, place);
      if (place != target && SuffixedFrom(target, place)) ++totals.suffixed;
    }
    EXPECT_TRUE(found) << rel << " expected at " << target;
    // Only a copy leaves its source; nothing ever lands on a name that was taken.
    EXPECT_EQ(after.count(rel) == 1 && after.at(rel) == content, s.settings.ExtMode == 1) << rel;
  }
  EXPECT_EQ(h.params.SerialNo, serial);

  // Files that did not match, and links, were not touched.
  for (const auto& f : s.files) {
    if (std::find(taken.begin(), taken.end(), f.rel) != taken.end()) continue;
    ASSERT_EQ(after.count(f.rel), 1u) << "untaken file moved: " << f.rel;
    EXPECT_EQ(after.at(f.rel), f.content);
  }
  for (const auto& [rel, target] : s.links) {
    ASSERT_EQ(after.count(rel), 1u) << rel;
    EXPECT_EQ(after.at(rel), "-> " + target);
  }
  // Residents of the destination are as they were.
  for (const auto& [p, c] : before) {
    if (p.rfind("dest/", 0) == 0 && p.back() != '/') {
      EXPECT_EQ(after.count(p) ? after.at(p) : "(gone)", c) << p;
    }
  }

  // Undoing the run puts the tree back exactly as it was, whatever the names hold.
  JournalContents contents;
  ASSERT_TRUE(ReadJournal(journalPath, contents));
  const UndoOutcome undone = UndoJournal(contents, h.posix);
  for (const auto& left : undone.left) ADD_FAILURE() << "undo left " << left.path << ": " << left.action;
  EXPECT_EQ(h.tree.Snapshot(), before);
  totals.restored += undone.restored + undone.copiesDeleted;
}

TEST(Reliability, RandomTreesLoseNothing) {
  Totals totals;
  if (const char* one = std::getenv("ZELMOR_SEED")) {
    CheckSeed(std::strtoull(one, nullptr, 10), totals);
    return;
  }
  const char* count = std::getenv("ZELMOR_SEEDS");
  const int seeds = count != nullptr ? std::atoi(count) : 60;
  int seed = 1;
  for (; seed <= seeds && !HasFailure(); ++seed) CheckSeed(static_cast<std::uint64_t>(seed), totals);
  std::printf("%d seeds: %zu files taken, %zu with a collision suffix, %zu refused (name too long), %zu undone\n",
              seed - 1, totals.taken, totals.suffixed, totals.failed, totals.restored);
}

}  // namespace
}  // namespace zelmor
