#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/Companions.h"
#include "engine/fs/PlanFileSystem.h"
#include "engine/journal/Journal.h"
#include "engine/journal/JournalingFileSystem.h"
#include "engine/journal/UndoJournal.h"
#include "engine/platform/Platform.h"
#include "support/ForwardingFileSystem.h"
#include "support/Photos.h"
#ifndef _WIN32
#include <unistd.h>

#include "support/HookedFileSystem.h"
#endif
#include "support/WalkHarness.h"

namespace zelmor {
namespace {

using test::WalkHarness;
using Snapshot = std::map<std::string, std::string>;

FileTime Local(int year, int month, int day, int hour = 12) {
  return FileTime{platform::LocalTimeToUtc(year, month, day, hour, 0, 0), 0};
}

// Fails chosen operations (by the name acted on) with EACCES, counting each fault it
// gives, and gives files the creation times a test chooses by name.
class FaultyFileSystem : public test::ForwardingFileSystem {
 public:
  int Move(fs::Dir from, const std::string& name, fs::Dir toBase, const std::string& toPath) override {
    if (Faulty(name)) return faultError;
    return ForwardingFileSystem::Move(from, name, toBase, toPath);
  }
  // The journal's layer moves within a file system by a plain rename.
  int Rename(fs::Dir from, const std::string& name, fs::Dir toBase, const std::string& toPath) override {
    if (Faulty(name)) return faultError;
    return ForwardingFileSystem::Rename(from, name, toBase, toPath);
  }
  int Copy(fs::Dir from, const std::string& name, fs::Dir toBase, const std::string& toPath,
           fs::FileIdentity& source) override {
    if (Faulty(name)) return faultError;
    return ForwardingFileSystem::Copy(from, name, toBase, toPath, source);
  }
  void PrepareCopy(fs::Dir from, const std::string& name, fs::Dir toFolder, fs::PreparedCopy& out) override {
    if (Faulty(name)) {
      out.folder = toFolder;
      out.error = EACCES;
      return;
    }
    ForwardingFileSystem::PrepareCopy(from, name, toFolder, out);
  }
  // What the journal records of each file it produced, so that an undo knows them again.
  int Identify(fs::Dir dir, const std::string& name, fs::FileIdentity& id) override {
    return real.Identify(dir, name, id);
  }
  int CreationTime(fs::Dir dir, const std::string& name, FileTime& time) override {
    const auto it = times.find(name);
    if (it == times.end()) return real.CreationTime(dir, name, time);
    time = it->second;
    return 0;
  }
  int Times(fs::Dir dir, const std::string& name, fs::FileTimes& both) override {
    return test::TimesOfCreation(*this, dir, name, both);
  }
  bool Faulty(const std::string& name) {
    if (failNames.count(name) == 0) return false;
    ++faults;
    if (onFault) onFault();
    return true;
  }

  std::set<std::string> failNames;
  int faultError = EACCES;
  int faults = 0;
  std::function<void()> onFault;  // as a fault is given, before the run hears of it
  std::map<std::string, FileTime> times;
};

// The names of a folder, its files all, a few taken.
FolderCompanions Group(const std::vector<std::string_view>& names, const std::set<std::string_view>& taken) {
  std::vector<bool> file(names.size(), true);
  std::vector<bool> isTaken(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) isTaken[i] = taken.count(names[i]) != 0;
  return FindCompanions(names, file, isTaken);
}

// Each group as "leader: member member".
std::vector<std::string> Described(const std::vector<std::string_view>& names, const FolderCompanions& c) {
  std::vector<std::string> out;
  for (const CompanionGroup& g : c.groups) {
    std::string text(names[g.leader]);
    text += ":";
    for (const std::size_t m : g.members) text += " " + std::string(names[m]);
    out.push_back(text);
  }
  return out;
}

TEST(Companions, KindsStemsAndNames) {
  EXPECT_EQ(CompanionKindOf("IMG_1.CR2"), CompanionKind::Raw);
  EXPECT_EQ(CompanionKindOf("a.3fr"), CompanionKind::Raw);
  EXPECT_EQ(CompanionKindOf("IMG_1.JPG.xmp"), CompanionKind::Sidecar);
  EXPECT_EQ(CompanionKindOf("IMG_1.AAE"), CompanionKind::Sidecar);
  EXPECT_EQ(CompanionKindOf("IMG_1.Wav"), CompanionKind::Sound);
  EXPECT_EQ(CompanionKindOf("IMG_1.JPG"), CompanionKind::None);
  EXPECT_EQ(CompanionKindOf("cr2"), CompanionKind::None);
  EXPECT_EQ(CompanionKindOf("IMG_1.cr22"), CompanionKind::None);
  EXPECT_EQ(NameStem("IMG_1.JPG.xmp"), "IMG_1");
  EXPECT_EQ(NameStem("README"), "README");

  const struct {
    const char *member, *leader, *chosen, *expected;
  } names[] = {
      {"IMG000412.CR2", "IMG000412.JPG", "IMG000412.JPG", "IMG000412.CR2"},
      {"IMG000412.JPG.xmp", "IMG000412.JPG", "IMG000412[3].JPG", "IMG000412[3].JPG.xmp"},
      {"img_7.xmp", "IMG_7.JPG", "IMG_7[0].JPG", "img_7[0].xmp"},  // its own letter case stays
      {"photo[3].cr2", "photo[3].jpg", "photo[4].jpg", "photo[4].cr2"},
  };
  for (const auto& n : names) EXPECT_EQ(CompanionName(n.member, n.leader, n.chosen), n.expected) << n.member;
}

TEST(Companions, WhoLeadsAndWhoFollows) {
  const struct {
    std::vector<std::string_view> names;
    std::set<std::string_view> taken;
    std::vector<std::string> groups;
  } cases[] = {
      // The JPEG leads its RAW and sidecars, whatever else the list takes.
      {{"IMG_1.CR2", "IMG_1.JPG", "IMG_1.JPG.xmp", "img_1.wav", "IMG_2.JPG"},
       {"IMG_1.CR2", "IMG_1.JPG", "IMG_2.JPG"},
       {"IMG_1.JPG: IMG_1.CR2 IMG_1.JPG.xmp img_1.wav"}},
      // The list takes only RAWs: the RAW leads, the JPEG is no companion and stays.
      {{"IMG_1.CR2", "IMG_1.JPG", "IMG_1.xmp"}, {"IMG_1.CR2"}, {"IMG_1.CR2: IMG_1.xmp"}},
      // Nothing of the stem taken: no group; a photo alone: no group.
      {{"IMG_1.CR2", "IMG_1.xmp", "IMG_2.JPG"}, {"IMG_2.JPG"}, {}},
      // A second photo of the stem goes on its own; the first leads.
      {{"IMG_1.HEIC", "IMG_1.JPG", "IMG_1.xmp"}, {"IMG_1.HEIC", "IMG_1.JPG"}, {"IMG_1.HEIC: IMG_1.xmp"}},
      // An empty stem groups nothing.
      {{".jpg", ".xmp"}, {".jpg"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.names[0]));
    const FolderCompanions found = Group(c.names, c.taken);
    EXPECT_EQ(Described(c.names, found), c.groups);
    for (std::size_t i = 0; i < c.names.size(); ++i) {
      EXPECT_FALSE(found.Leads(i) && found.Follows(i));
    }
  }
}

// One shot of a camera set to RAW+JPEG, edited (two sidecars), and the next shot alone,
// in a card folder.
void Shot(WalkHarness& h) {
  h.tree.File("src/card/IMG_0412.CR2");
  h.tree.File("src/card/IMG_0412.JPG");
  h.tree.File("src/card/IMG_0412.JPG.xmp");
  h.tree.File("src/card/IMG_0412.xmp");
  h.tree.File("src/card/IMG_0413.JPG");
  h.settings.KeepCompanions = 1;
  h.settings.nInit = 412;
  h.settings.DelFolder = 1;
  h.texts.extList = "jpg;cr2";
}

TEST(Companions, AGroupGetsOneSerialInEveryMode) {
  const Snapshot gathered = {{"IMG000412.JPG", "src/card/IMG_0412.JPG"},
                             {"IMG000412.CR2", "src/card/IMG_0412.CR2"},
                             {"IMG000412.JPG.xmp", "src/card/IMG_0412.JPG.xmp"},
                             {"IMG000412.xmp", "src/card/IMG_0412.xmp"},
                             {"IMG000413.JPG", "src/card/IMG_0413.JPG"}};
  for (const int mode : {0, 1, 2}) for (const bool ahead : {false, true}) for (const int order : {0, 1}) {
    SCOPED_TRACE(testing::Message() << "mode " << mode << " ahead " << ahead << " order " << order);
    WalkHarness h;
    Shot(h);
    h.settings.ExtMode = mode;
    h.settings.SerialOrder = order;
    test::ForwardingFileSystem fs;
    fs.copiesAhead = ahead;
    h.Run(fs);
    EXPECT_EQ(h.tree.Snapshot("dest"), gathered);
    EXPECT_EQ(h.params.SerialNo, 414);
    EXPECT_EQ(h.outcome.taken, 5u);
    EXPECT_EQ(h.outcome.companions, 3u);
    EXPECT_TRUE(h.outcome.failures.empty());
    // Counted right: the emptied card folder goes, the one a copy leaves full stays.
    EXPECT_EQ(h.tree.Exists("src/card"), mode == 1);
    if (mode == 1) {
      EXPECT_EQ(h.tree.Files("src/card").size(), 5u);
    }
  }
}

// What the destination holds and what the card holds: real photos (a RAW is stood in
// for by another camera's file under a RAW's name), a sidecar as written and as edited.
struct Bytes {
  std::string jpeg = test::PhotoBytes("other/Canon_40D.jpg");
  std::string raw = test::PhotoBytes("exif-org/canon-ixus.jpg");
  std::string sidecar = "<x:xmpmeta><rating>3</rating></x:xmpmeta>\n";
  std::string edited = "<x:xmpmeta><rating>5</rating></x:xmpmeta>\n";
};

// The run's word "already there" holds on the disk: each such source is still where it
// was, and the file named as its twin holds its very bytes. Nothing of the card is lost:
// every file's bytes are at its source or in the destination.
void ExpectAlreadyThereIsTrue(const WalkHarness& h, const Snapshot& cardBefore) {
  Snapshot dest = h.tree.Snapshot("dest");
  std::multiset<std::string> held;
  for (const auto& [path, content] : dest) held.insert(content);
  for (const AlreadyThere& a : h.outcome.alreadyThere) {
    const std::string root = platform::NativeSeparators(h.tree.root()) + platform::kSeparator;
    ASSERT_EQ(a.path.rfind(root, 0), 0u) << a.path;
    ASSERT_EQ(a.twin.rfind(root, 0), 0u) << a.twin;
    std::string source = a.path.substr(root.size());
    std::string twin = a.twin.substr(root.size());
    std::replace(source.begin(), source.end(), platform::kSeparator, '/');
    std::replace(twin.begin(), twin.end(), platform::kSeparator, '/');
    ASSERT_TRUE(h.tree.Exists(source)) << a.path << " is said to be there, yet is gone from its place";
    ASSERT_TRUE(h.tree.Exists(twin)) << a.twin;
    EXPECT_EQ(h.tree.Read(twin), h.tree.Read(source)) << a.path << " is said to be " << a.twin;
  }
  for (const auto& [path, content] : cardBefore) {
    if (path.back() == '/') continue;
    const bool atSource = h.tree.Exists("src/" + path) && h.tree.Read("src/" + path) == content;
    EXPECT_TRUE(atSource || held.count(content) != 0) << path << " is lost";
  }
}

TEST(Companions, EachFileOfAGroupIsJudgedByItsOwnBytes) {
  const Bytes b;
  const struct {
    const char* what;
    Snapshot destBefore;
    Snapshot card;  // below src/card
    std::int32_t nextSerial;
    Snapshot destAfter;
    std::vector<std::pair<std::string, std::string>> alreadyThere;  // card file, twin below dest
    std::uint64_t companions;
  } cases[] = {
      {"a JPEG-only run made the library: the RAW and the sidecar go beside the photo's twin",
       {{"2019/IMG000123.JPG", b.jpeg}},
       {{"IMG_1.JPG", b.jpeg}, {"IMG_1.CR2", b.raw}, {"IMG_1.xmp", b.edited}},
       0,
       {{"2019/", ""}, {"2019/IMG000123.JPG", b.jpeg}, {"2019/IMG000123.CR2", b.raw}, {"2019/IMG000123.xmp", b.edited}},
       {{"IMG_1.JPG", "2019/IMG000123.JPG"}},
       2},
      {"the sidecar was edited since the group was gathered: it goes, the old one stays",
       {{"IMG000123.JPG", b.jpeg}, {"IMG000123.CR2", b.raw}, {"IMG000123.xmp", b.sidecar}},
       {{"IMG_1.JPG", b.jpeg}, {"IMG_1.CR2", b.raw}, {"IMG_1.xmp", b.edited}},
       0,
       {{"IMG000123.JPG", b.jpeg}, {"IMG000123.CR2", b.raw}, {"IMG000123.xmp", b.sidecar},
        {"IMG000123[0].xmp", b.edited}},
       {{"IMG_1.JPG", "IMG000123.JPG"}, {"IMG_1.CR2", "IMG000123.CR2"}},
       1},
      {"a RAW-only run made the library: the JPEG and its sidecar go as their group's own",
       {{"raw/X.CR2", b.raw}},
       {{"IMG_1.JPG", b.jpeg}, {"IMG_1.CR2", b.raw}, {"IMG_1.xmp", b.sidecar}},
       1,
       {{"raw/", ""}, {"raw/X.CR2", b.raw}, {"IMG000000.JPG", b.jpeg}, {"IMG000000.xmp", b.sidecar}},
       {{"IMG_1.CR2", "raw/X.CR2"}},
       1},
      {"the whole group is there, under other names: each is listed with its own twin",
       {{"a/P1.JPG", b.jpeg}, {"b/P1.CR2", b.raw}, {"c/P1.xmp", b.sidecar}},
       {{"IMG_1.JPG", b.jpeg}, {"IMG_1.CR2", b.raw}, {"IMG_1.xmp", b.sidecar}},
       0,
       {{"a/", ""}, {"a/P1.JPG", b.jpeg}, {"b/", ""}, {"b/P1.CR2", b.raw}, {"c/", ""}, {"c/P1.xmp", b.sidecar}},
       {{"IMG_1.JPG", "a/P1.JPG"}, {"IMG_1.CR2", "b/P1.CR2"}, {"IMG_1.xmp", "c/P1.xmp"}},
       0},
  };
  for (const auto& c : cases) for (const int mode : {0, 1, 2}) for (const int order : {0, 1}) {
    SCOPED_TRACE(testing::Message() << c.what << ", mode " << mode << ", order " << order);
    WalkHarness h;
    for (const auto& [path, content] : c.destBefore) {
      if (path.back() != '/') h.tree.File("dest/" + path, content);
    }
    for (const auto& [path, content] : c.card) h.tree.File("src/card/" + path, content);
    h.settings.KeepCompanions = 1;
    h.settings.SkipIdentical = 1;
    h.settings.ExtMode = mode;
    h.settings.SerialOrder = order;
    h.texts.extList = "jpg;cr2";
    const Snapshot cardBefore = h.tree.Snapshot("src/card");
    h.Run();
    EXPECT_TRUE(h.outcome.failures.empty()) << h.outcome.failures[0].path << " " << h.outcome.failures[0].action;
    EXPECT_TRUE(h.outcome.notCompared.empty());
    EXPECT_EQ(h.tree.Snapshot("dest"), c.destAfter);
    std::vector<std::pair<std::string, std::string>> told;
    for (const AlreadyThere& a : h.outcome.alreadyThere) told.emplace_back(a.path, a.twin);
    std::vector<std::pair<std::string, std::string>> wanted;
    for (const auto& [file, twin] : c.alreadyThere) {
      wanted.emplace_back(platform::NativeSeparators(h.tree.Path("src/card/" + file)),
                          platform::NativeSeparators(h.tree.Path("dest/" + twin)));
    }
    EXPECT_EQ(told, wanted);
    EXPECT_EQ(h.params.SerialNo, c.nextSerial);
    EXPECT_EQ(h.outcome.companions, c.companions);
    EXPECT_EQ(h.outcome.taken, c.card.size() - c.alreadyThere.size());
    ExpectAlreadyThereIsTrue(h, cardBefore);
    // The files left are exactly those the destination holds; in a copy all stay.
    for (const auto& [file, content] : c.card) {
      const bool left = std::any_of(c.alreadyThere.begin(), c.alreadyThere.end(),
                                    [&](const auto& a) { return a.first == file; });
      EXPECT_EQ(h.tree.Exists("src/card/" + file), left || mode == 1) << file;
    }
  }
}

TEST(Companions, WhereCompanionsIdenticalFilesAndDateFoldersMeetTheReportHoldsOnTheDisk) {
  // A card of groups in three folders: photos the library holds, RAWs it holds without
  // their photos, an edited sidecar, a group copied twice within the run, and names that
  // differ only in case; in every layout, order and mode, with copies made ahead and not.
  const std::vector<std::string> samples = {"canon-ixus.jpg",       "fujifilm-dx10.jpg", "fujifilm-finepix40i.jpg",
                                            "fujifilm-mx1700.jpg",  "kodak-dc210.jpg",   "kodak-dc240.jpg",
                                            "nikon-e950.jpg",       "olympus-c960.jpg"};
  std::vector<std::string> photo;
  for (const std::string& name : samples) photo.push_back(test::PhotoBytes("exif-org/" + name));
  const bool caseKept = !platform::NamesIgnoreCase(test::TempTree().root());
  const Snapshot library = {{"2019/IMG000123.JPG", photo[0]}, {"raw/X.CR2", photo[3]}};
  Snapshot card = {{"a/IMG_1.JPG", photo[0]}, {"a/IMG_1.CR2", photo[1]}, {"a/IMG_1.xmp", "<edited/>"},
                   {"a/IMG_2.JPG", photo[2]}, {"a/IMG_2.CR2", photo[3]}, {"b/IMG_1.JPG", photo[0]},
                   {"b/IMG_1.CR2", photo[1]}, {"b/IMG_3.JPG", photo[4]}, {"b/IMG_3.CR2", photo[5]},
                   {"b/IMG_3.XMP", "<one/>"}, {"c/IMG_3.JPG", photo[4]}, {"c/IMG_3.CR2", photo[5]},
                   {"c/IMG_3.XMP", "<one/>"}, {"c/IMG_4.JPG", photo[7]}};
  if (caseKept) {
    card["b/img_3.cr2"] = photo[6];
    card["b/IMG_3.xmp"] = "<two/>";
  }
  for (const int layout : {0, 1, 3}) for (const int order : {0, 1}) for (const int mode : {0, 1, 2}) {
    for (const bool ahead : {false, true}) {
      SCOPED_TRACE(testing::Message() << "layout " << layout << " order " << order << " mode " << mode << " ahead "
                                      << ahead);
      WalkHarness h;
      for (const auto& [path, content] : library) h.tree.File("dest/" + path, content);
      for (const auto& [path, content] : card) h.tree.File("src/" + path, content);
      h.settings.KeepCompanions = 1;
      h.settings.SkipIdentical = 1;
      h.settings.FolderLayout = layout;
      h.settings.Partition = layout == 0 ? 0 : 2;
      h.settings.SerialOrder = order;
      h.settings.ExtMode = mode;
      h.settings.DelFolder = 1;
      h.texts.extList = "jpg;cr2";
      FaultyFileSystem fs;  // with no faults: the real layer, with what a file is
      fs.copiesAhead = ahead;
      h.Run(fs);
      EXPECT_TRUE(h.outcome.failures.empty()) << h.outcome.failures[0].path << " " << h.outcome.failures[0].action;
      EXPECT_TRUE(h.outcome.notCompared.empty()) << h.outcome.notCompared[0].path;
      {
        SCOPED_TRACE("the card");
        Snapshot before;
        for (const auto& [path, content] : card) before[path] = content;
        // Checked against src/ as a whole: ExpectAlreadyThereIsTrue looks below src/.
        ExpectAlreadyThereIsTrue(h, before);
      }
      // What the destination gained is exactly the card's files it was not said to hold,
      // each once: no photo is gathered twice, none is said to be there and not gathered.
      std::set<std::string> left;
      const std::string root = platform::NativeSeparators(h.tree.Path("src")) + platform::kSeparator;
      for (const AlreadyThere& a : h.outcome.alreadyThere) {
        std::string rel = a.path.substr(root.size());
        std::replace(rel.begin(), rel.end(), platform::kSeparator, '/');
        left.insert(rel);
      }
      std::multiset<std::string> wanted;
      for (const auto& [path, content] : library) wanted.insert(content);
      for (const auto& [path, content] : card) {
        if (left.count(path) == 0) wanted.insert(content);
        EXPECT_EQ(h.tree.Exists("src/" + path), left.count(path) != 0 || mode == 1) << path;
      }
      std::multiset<std::string> held;
      for (const auto& [path, content] : h.tree.Snapshot("dest")) {
        if (path.back() != '/') held.insert(content);
      }
      EXPECT_EQ(held, wanted);
      EXPECT_EQ(h.outcome.taken + left.size(), card.size());
      // The second copies of b's group and of a's photo are left for the first.
      for (const char* second : {"b/IMG_1.JPG", "b/IMG_1.CR2", "c/IMG_3.JPG", "c/IMG_3.CR2", "c/IMG_3.XMP",
                                 "a/IMG_1.JPG", "a/IMG_2.CR2"}) {
        EXPECT_EQ(left.count(second), 1u) << second;
      }
    }
  }
}

TEST(Companions, MembersWhoseNamesDifferOnlyInCaseGetNamesThatCannotClash) {
  // The suffix rules give the second of two names that are one name but for case a [n]
  // of its own, free of the group and of the destination.
  const auto none = [](const std::string&) { return false; };
  const std::set<std::string> there = {"IMG000412[0].cr2"};
  const auto inDestination = [&](const std::string& name) { return there.count(name) != 0; };
  const struct {
    std::vector<std::string> own;  // the leader's own first
    const char* chosen;
    std::function<bool(const std::string&)> taken;
    std::vector<std::string> names;
  } cases[] = {
      {{"IMG000412.JPG", "IMG000412.CR2", "IMG000412.cr2", "IMG000412.XMP", "IMG000412.xmp"}, "IMG000412.JPG", none,
       {"IMG000412.JPG", "IMG000412.CR2", "IMG000412[0].cr2", "IMG000412.XMP", "IMG000412[0].xmp"}},
      {{"IMG000412.JPG", "IMG000412.CR2", "IMG000412.cr2"}, "IMG000412.JPG", inDestination,
       {"IMG000412.JPG", "IMG000412.CR2", "IMG000412[1].cr2"}},
      {{"IMG000412.JPG", "IMG000412.CR2", "IMG000412.cr2"}, "IMG000412[2].JPG", none,
       {"IMG000412[2].JPG", "IMG000412[2].CR2", "IMG000412[3].cr2"}},
      // A RAW that leads and one that follows.
      {{"IMG000412.CR2", "IMG000412.cr2"}, "IMG000412.CR2", none, {"IMG000412.CR2", "IMG000412[0].cr2"}},
      // Names that differ by more than case are left as they are.
      {{"IMG000412.JPG", "IMG000412.CR2", "IMG000412.xmp"}, "IMG000412.JPG", none,
       {"IMG000412.JPG", "IMG000412.CR2", "IMG000412.xmp"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chosen + std::string(" ") + c.own[1]);
    EXPECT_EQ(GroupNames(c.own, c.own[0], c.chosen, c.taken), c.names);
  }

  // A card folder that ignores case (Windows) cannot hold both names.
  if (platform::NamesIgnoreCase(test::TempTree().root())) return;
  // A card with both, gathered in every mode, once into a destination that holds the
  // group's names already: every file is gathered, each under its own name, the group
  // under one serial.
  for (const int mode : {0, 1, 2}) for (const bool taken : {false, true}) {
    SCOPED_TRACE(testing::Message() << "mode " << mode << " taken " << taken);
    WalkHarness h;
    const Bytes b;
    const Snapshot card = {{"IMG_1.JPG", b.jpeg},
                           {"IMG_1.CR2", b.raw},
                           {"img_1.cr2", test::PhotoBytes("exif-org/kodak-dc210.jpg")},
                           {"IMG_1.XMP", b.sidecar},
                           {"IMG_1.xmp", b.edited}};
    for (const auto& [name, content] : card) h.tree.File("src/card/" + name, content);
    if (taken) h.tree.File("dest/IMG000000.JPG", "there before");
    h.settings.KeepCompanions = 1;
    h.settings.ExtMode = mode;
    FaultyFileSystem fs;
    h.Run(fs);
    EXPECT_TRUE(h.outcome.failures.empty()) << h.outcome.failures[0].path << " " << h.outcome.failures[0].action;
    const std::string s = taken ? "[0]" : "";
    const std::string next = taken ? "[1]" : "[0]";
    Snapshot expected = {{"IMG000000" + s + ".JPG", b.jpeg},
                         {"IMG000000" + s + ".CR2", b.raw},
                         {"IMG000000" + next + ".cr2", card.at("img_1.cr2")},
                         {"IMG000000" + s + ".XMP", b.sidecar},
                         {"IMG000000" + next + ".xmp", b.edited}};
    if (taken) expected["IMG000000.JPG"] = "there before";
    EXPECT_EQ(h.tree.Snapshot("dest"), expected);
    EXPECT_EQ(h.outcome.companions, 4u);
    EXPECT_EQ(h.params.SerialNo, 1);
  }
}

TEST(Companions, AMemberBesideATwinNeverTakesTheTwinsNameInAnotherCase) {
  // The list takes RAWs alone: the RAW leads, the library holds it, and the second RAW of
  // the stem goes beside it under a name that is not the twin's in another case.
  if (platform::NamesIgnoreCase(test::TempTree().root())) return;  // the card cannot hold both
  const Bytes b;
  const std::string second = test::PhotoBytes("exif-org/kodak-dc210.jpg");
  WalkHarness h;
  h.tree.File("dest/raw/IMG000123.CR2", b.raw);
  h.tree.File("src/card/IMG_1.CR2", b.raw);
  h.tree.File("src/card/img_1.cr2", second);
  h.settings.KeepCompanions = 1;
  h.settings.SkipIdentical = 1;
  h.texts.extList = "cr2";
  h.Run();
  EXPECT_TRUE(h.outcome.failures.empty());
  EXPECT_EQ(h.tree.Snapshot("dest"),
            (Snapshot{{"raw/", ""}, {"raw/IMG000123.CR2", b.raw}, {"raw/IMG000123[0].cr2", second}}));
}

TEST(Companions, AGroupIsPutBackOnceNeverMovedOutAndBackByTrial) {
  // A name taken by someone else between the probe and the group's move: what went comes
  // back once, and the group stays, reported; nothing more is tried with it.
  for (const int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    WalkHarness h;
    Shot(h);
    h.settings.ExtMode = mode;
    FaultyFileSystem fs;
    fs.copiesAhead = false;
    fs.failNames = {"IMG_0412.xmp"};
    fs.faultError = EEXIST;
    h.Run(fs);
    EXPECT_EQ(fs.faults, 1);
    for (const char* name : {"IMG_0412.CR2", "IMG_0412.JPG", "IMG_0412.JPG.xmp", "IMG_0412.xmp"}) {
      EXPECT_TRUE(h.tree.Exists(std::string("src/card/") + name)) << name;
    }
    EXPECT_EQ(h.tree.Snapshot("dest"), (Snapshot{{"IMG000412.JPG", "src/card/IMG_0413.JPG"}}));
    ASSERT_EQ(h.outcome.failures.size(), 4u);
    EXPECT_EQ(h.outcome.failures[0].error, EEXIST);
  }
}

#ifndef _WIN32
// A member of a group is deleted by someone else right after its folder is listed; the
// moves and copies made are counted.
class VanishingFileSystem : public test::ForwardingFileSystem {
 public:
  int ListFolder(fs::Dir dir, std::vector<fs::Entry>& entries) override {
    const int err = real.ListFolder(dir, entries);
    if (err == 0 && !vanished.empty() && ::unlinkat(dir, vanished.c_str(), 0) == 0) vanished.clear();
    return err;
  }
  int Identify(fs::Dir dir, const std::string& name, fs::FileIdentity& id) override {
    return real.Identify(dir, name, id);
  }
  int Move(fs::Dir from, const std::string& name, fs::Dir toBase, const std::string& toPath) override {
    operated.push_back(name);
    return ForwardingFileSystem::Move(from, name, toBase, toPath);
  }
  int Copy(fs::Dir from, const std::string& name, fs::Dir toBase, const std::string& toPath,
           fs::FileIdentity& source) override {
    operated.push_back(name);
    return ForwardingFileSystem::Copy(from, name, toBase, toPath, source);
  }
  std::string vanished;
  std::vector<std::string> operated;
};

TEST(Companions, AGroupThatCannotGoIsJudgedBeforeAnythingMoves) {
  // A sidecar gone since the listing, and a suffix that makes a RAW's name too long: the
  // group stays without any of it having moved, and says why; the next shot goes.
  for (const int mode : {0, 1}) for (const bool tooLong : {false, true}) {
    SCOPED_TRACE(testing::Message() << "mode " << mode << " too long " << tooLong);
    WalkHarness h;
    Shot(h);
    h.settings.ExtMode = mode;
    VanishingFileSystem fs;
    fs.copiesAhead = false;
    std::string failing = "IMG_0412.xmp";
    if (tooLong) {
      // Its own serial name fits; with the group's "[0]" it would not.
      failing = "IMG_0412." + std::string(kMaxNameBytes - 14, 'x') + ".xmp";  // as long as a name may be
      h.tree.File("src/card/" + failing);
      h.tree.File("dest/IMG000412.JPG", "there before");
    } else {
      fs.vanished = failing;
    }
    h.Run(fs);
    // Only the next shot was moved or copied: under the serial the group left, which is
    // taken in the destination when the name is too long (first tried, then suffixed).
    EXPECT_EQ(fs.operated, std::vector<std::string>(tooLong ? 2 : 1, "IMG_0413.JPG"));
    EXPECT_EQ(h.tree.Files("dest").back(), tooLong ? "IMG000412[0].JPG" : "IMG000412.JPG");
    for (const char* name : {"IMG_0412.CR2", "IMG_0412.JPG", "IMG_0412.JPG.xmp"}) {
      EXPECT_TRUE(h.tree.Exists(std::string("src/card/") + name)) << name;
    }
    ASSERT_FALSE(h.outcome.failures.empty());
    EXPECT_EQ(h.outcome.failures[0].path, h.tree.Path("src/card/" + failing));
    EXPECT_EQ(h.outcome.failures[0].error, tooLong ? ENAMETOOLONG : ENOENT);
    EXPECT_EQ(h.outcome.companions, 0u);
  }
}
#endif

// Takes chosen changes as the journaling layer does until its journal fills: after
// `allowed` moves or copies, every change fails with kNotJournaled.
class JournalFilledFileSystem : public test::ForwardingFileSystem {
 public:
  int Move(fs::Dir from, const std::string& name, fs::Dir toBase, const std::string& toPath) override {
    if (Full()) return fs::kNotJournaled;
    return ForwardingFileSystem::Move(from, name, toBase, toPath);
  }
  int Rename(fs::Dir from, const std::string& name, fs::Dir toBase, const std::string& toPath) override {
    if (Full()) return fs::kNotJournaled;
    return ForwardingFileSystem::Rename(from, name, toBase, toPath);
  }
  int Copy(fs::Dir from, const std::string& name, fs::Dir toBase, const std::string& toPath,
           fs::FileIdentity& source) override {
    if (Full()) return fs::kNotJournaled;
    return ForwardingFileSystem::Copy(from, name, toBase, toPath, source);
  }
  int Delete(fs::Dir dir, const std::string& name) override {
    if (changes >= allowed) return fs::kNotJournaled;
    return ForwardingFileSystem::Delete(dir, name);
  }
  int Identify(fs::Dir dir, const std::string& name, fs::FileIdentity& id) override {
    return real.Identify(dir, name, id);
  }
  bool Full() { return changes++ >= allowed; }
  int allowed = 0;
  int changes = 0;
};

TEST(Companions, AGroupCutByAFullJournalIsToldAsItIsOnTheDisk) {
  // The journal fills after the photo and its RAW went: the sidecar's move is not done,
  // and neither is the way back. Each file is told once, as it is: the two that went
  // stand in the destination and count as moved; the two that stayed say so; no
  // companion is counted as gone with its photo.
  for (const int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    WalkHarness h;
    Shot(h);
    h.settings.ExtMode = mode;
    JournalFilledFileSystem fs;
    fs.copiesAhead = false;
    fs.allowed = 2;
    h.Run(fs);
    EXPECT_EQ(h.tree.Snapshot("dest"), (Snapshot{{"IMG000412.CR2", "src/card/IMG_0412.CR2"},
                                                 {"IMG000412.JPG", "src/card/IMG_0412.JPG"}}));
    std::map<std::string, std::vector<std::string>> told;  // file -> actions
    for (const RunFailure& f : h.outcome.failures) {
      told[f.path.substr(f.path.find_last_of(platform::kSeparator) + 1)].push_back(f.action);
    }
    const std::string stayed = std::string(kLeftWithGroup) + "IMG_0412.JPG.xmp";
    const std::string back = mode == 0 ? "move back with its group" : "remove the copy of a group that stayed";
    const char* action = mode == 0 ? "move" : "copy";
    std::map<std::string, std::vector<std::string>> wanted = {
        {"IMG_0412.JPG", {back}},
        {"IMG_0412.CR2", {back}},
        {"IMG_0412.JPG.xmp", {action}},
        {"IMG_0412.xmp", {stayed}},
        {"IMG_0413.JPG", {action}}};
    if (mode == 1) {
      // A copy that stays beside its source: the source stayed with its group too.
      wanted["IMG_0412.JPG"].push_back(stayed);
      wanted["IMG_0412.CR2"].push_back(stayed);
    }
    EXPECT_EQ(told, wanted);
    EXPECT_EQ(h.outcome.companions, 0u);
    if (mode == 0) {
      EXPECT_EQ(h.outcome.moved, 2u);
      EXPECT_EQ(h.tree.Files("src/card"), (std::vector<std::string>{"IMG_0412.JPG.xmp", "IMG_0412.xmp", "IMG_0413.JPG"}));
    } else {
      EXPECT_EQ(h.outcome.copied, 2u);
    }
  }
}

TEST(Companions, RenamingInPlaceRenamesTheGroup) {
  WalkHarness h;
  Shot(h);
  h.settings.MoveFile = 0;
  h.Run();
  EXPECT_EQ(h.tree.Files("src/card"), (std::vector<std::string>{"IMG000412.CR2", "IMG000412.JPG", "IMG000412.JPG.xmp",
                                                                "IMG000412.xmp", "IMG000413.JPG"}));
  EXPECT_EQ(h.outcome.renamed, 5u);
}

TEST(Companions, ATakenNameGivesTheWholeGroupTheSameSuffix) {
  const struct {
    std::vector<std::string> there;  // in the destination before the run
    const char* suffix;
  } cases[] = {
      {{"IMG000412.CR2"}, "[0]"}, {{"IMG000412.CR2", "IMG000412[0].JPG.xmp"}, "[1]"}, {{"IMG000412.JPG"}, "[0]"}};
  for (const auto& c : cases) for (const bool dryRun : {false, true}) {
    SCOPED_TRACE(testing::Message() << c.suffix << " plan " << dryRun);
    WalkHarness h;
    Shot(h);
    for (const auto& name : c.there) h.tree.File("dest/" + name, "there before");
    fs::PlanFileSystem plan;
    h.Run(dryRun ? static_cast<fs::FileSystem&>(plan) : h.posix);
    const std::string s = c.suffix;
    const std::map<std::string, std::string> moved = {{"IMG000412" + s + ".JPG", "IMG_0412.JPG"},
                                                      {"IMG000412" + s + ".CR2", "IMG_0412.CR2"},
                                                      {"IMG000412" + s + ".JPG.xmp", "IMG_0412.JPG.xmp"},
                                                      {"IMG000412" + s + ".xmp", "IMG_0412.xmp"},
                                                      {"IMG000413.JPG", "IMG_0413.JPG"}};
    if (dryRun) {
      // The plan shows each companion right after its leader, with the names a run gives.
      std::vector<std::string> steps;
      for (const auto& step : plan.Steps()) {
        if (step.kind == fs::PlannedStep::Kind::Move) {
          steps.push_back(step.to.substr(platform::LastSeparator(step.to) + 1));
        }
      }
      EXPECT_EQ(steps, (std::vector<std::string>{"IMG000412" + s + ".JPG", "IMG000412" + s + ".CR2",
                                                 "IMG000412" + s + ".JPG.xmp", "IMG000412" + s + ".xmp",
                                                 "IMG000413.JPG"}));
      continue;
    }
    Snapshot expected;
    for (const auto& name : c.there) expected[name] = "there before";
    for (const auto& [to, from] : moved) expected[to] = "src/card/" + from;
    EXPECT_EQ(h.tree.Snapshot("dest"), expected);
  }
}

TEST(Companions, AGroupCountsAsOneFileOfAFolder) {
  for (const int layout : {0, 3}) {
    SCOPED_TRACE(layout);
    WalkHarness h;
    FaultyFileSystem fs;
    for (const char* name : {"a.jpg", "a.cr2", "b.jpg", "b.xmp", "b.wav", "c.jpg"}) {
      h.tree.File(std::string("src/") + name);
      fs.times[name] = Local(2024, 3, 17);
    }
    h.settings.KeepCompanions = 1;
    h.settings.Partition = 2;
    h.settings.FolderLayout = layout;
    h.Run(fs);
    const std::string first = layout == 0 ? "000000/" : "2024-03-17/000001/";
    const std::string second = layout == 0 ? "000001/" : "2024-03-17/000002/";
    const std::vector<std::string> expected = {first + "IMG000000.cr2",  first + "IMG000000.jpg",
                                               first + "IMG000001.jpg",  first + "IMG000001.wav",
                                               first + "IMG000001.xmp",  second + "IMG000002.jpg"};
    EXPECT_EQ(h.tree.Files("dest"), expected);
  }
}

TEST(Companions, ACompanionGoesWithItsLeaderWhateverItsOwnDate) {
  // By date: b before a. a's RAW is older than everything and its sidecar lies outside the
  // bounds, yet both go with a, under a's serial and into a's date folder.
  WalkHarness h;
  FaultyFileSystem fs;
  const std::pair<const char*, FileTime> files[] = {{"a.jpg", Local(2024, 5, 2)},
                                                    {"a.cr2", Local(2024, 1, 1)},
                                                    {"a.xmp", Local(2025, 7, 1)},
                                                    {"b.jpg", Local(2024, 4, 1)}};
  for (const auto& [name, when] : files) {
    h.tree.File(std::string("src/") + name);
    fs.times[name] = when;
  }
  h.settings.KeepCompanions = 1;
  h.settings.SerialOrder = 1;
  h.settings.FolderLayout = 1;
  h.settings.swDate0 = 1;
  h.settings.swDate1 = 1;
  h.texts.from = {"2024", "2", "1"};
  h.texts.to = {"2024", "12", "31"};
  h.Run(fs);
  EXPECT_EQ(h.tree.Files("dest"), (std::vector<std::string>{"2024/04/IMG000000.jpg", "2024/05/IMG000001.cr2",
                                                            "2024/05/IMG000001.jpg", "2024/05/IMG000001.xmp"}));
  EXPECT_EQ(h.outcome.left.Files(), 0u);
}

TEST(Companions, AMemberThatFailsKeepsTheGroupWhole) {
  // The leader and two companions go before the last one fails: what went comes back.
  for (const int mode : {0, 1, 2}) for (const bool ahead : {false, true}) for (const bool journaled : {false, true}) {
    SCOPED_TRACE(testing::Message() << "mode " << mode << " ahead " << ahead << " journaled " << journaled);
    WalkHarness h;
    Shot(h);
    h.settings.ExtMode = mode;
    FaultyFileSystem fs;
    fs.copiesAhead = ahead;
    fs.failNames = {"IMG_0412.xmp"};
    const Snapshot before = h.tree.Snapshot();
    int error = 0;
    auto writer = JournalWriter::Create(h.tree.Path("journal"), JournalHead{}, error);
    ASSERT_TRUE(writer) << error;
    std::string journal;
    if (journaled) {
      JournalingFileSystem layer(fs, *writer);
      h.Run(layer);
      journal = writer->Path();
    } else {
      h.Run(fs);
    }
    writer.reset();
    EXPECT_EQ(fs.faults, 1);
    // The group stays whole in its folder; the next shot goes under the serial it left.
    for (const char* name : {"IMG_0412.CR2", "IMG_0412.JPG", "IMG_0412.JPG.xmp", "IMG_0412.xmp"}) {
      EXPECT_EQ(h.tree.Read(std::string("src/card/") + name), std::string("src/card/") + name);
    }
    EXPECT_EQ(h.tree.Snapshot("dest"), (Snapshot{{"IMG000412.JPG", "src/card/IMG_0413.JPG"}}));
    EXPECT_EQ(h.params.SerialNo, 413);
    EXPECT_EQ(h.outcome.companions, 0u);
    // The report: the member that failed and why, each other one left with it.
    ASSERT_EQ(h.outcome.failures.size(), 4u);
    EXPECT_EQ(h.outcome.failures[0].path, h.tree.Path("src/card/IMG_0412.xmp"));
    EXPECT_EQ(h.outcome.failures[0].action, mode == 0 ? "move" : "copy");
    for (const RunFailure& f : h.outcome.failures) {
      EXPECT_EQ(f.error, EACCES);
      if (&f != &h.outcome.failures[0]) {
        EXPECT_EQ(f.action, "stayed with its group: IMG_0412.xmp") << f.path;
      }
    }
    if (!journaled) continue;
    // The way back is in the journal: an undo leaves the tree as it was before the run.
    fs::NativeFileSystem native;
    const UndoRunResult undone = UndoRun(journal, native, true);
    EXPECT_TRUE(undone.outcome.left.empty()) << undone.outcome.left[0].path << " " << undone.outcome.left[0].action;
    Snapshot after = h.tree.Snapshot();
    std::erase_if(after, [](const auto& e) { return e.first.rfind("journal", 0) == 0; });
    Snapshot wanted = before;
    std::erase_if(wanted, [](const auto& e) { return e.first.rfind("journal", 0) == 0; });
    EXPECT_EQ(after, wanted);
  }
}

#ifndef _WIN32
TEST(Companions, CopyThenDeleteDeletesNoSourceOfAGroupWithACopyThatDiffers) {
  for (const bool ahead : {false, true}) {
    SCOPED_TRACE(ahead);
    WalkHarness h;
    Shot(h);
    h.settings.ExtMode = 2;
    h.settings.VerifyCopy = 1;
    test::HookedFileSystem hooked;
    hooked.copiesAhead = ahead;
    // One sidecar's copy is damaged on its way to the disk; its content names it.
    int damaged = 0;
    hooked.written = [&](int copy) {
      const std::string wanted = "src/card/IMG_0412.JPG.xmp";
      std::string head(wanted.size(), '\0');
      if (::pread(copy, head.data(), head.size(), 0) != static_cast<ssize_t>(head.size()) || head != wanted) return;
      const char flipped = 'S';
      ASSERT_EQ(::pwrite(copy, &flipped, 1, 0), 1);
      ++damaged;
    };
    h.Run(hooked);
    EXPECT_EQ(damaged, 1);
    // Only the next shot's source reached its deletion; the group is whole in its folder.
    EXPECT_EQ(hooked.deletions, 1);
    EXPECT_EQ(h.tree.Files("src/card"),
              (std::vector<std::string>{"IMG_0412.CR2", "IMG_0412.JPG", "IMG_0412.JPG.xmp", "IMG_0412.xmp"}));
    EXPECT_EQ(h.tree.Snapshot("dest"), (Snapshot{{"IMG000412.JPG", "src/card/IMG_0413.JPG"}}));
    ASSERT_FALSE(h.outcome.failures.empty());
    EXPECT_EQ(h.outcome.failures[0].path, h.tree.Path("src/card/IMG_0412.JPG.xmp"));
    EXPECT_EQ(h.outcome.failures[0].error, fs::kCopyDiffers);
  }
}

TEST(Companions, APutBackLeavesACopyThatWasReplacedSince) {
  // The group's last member fails after the others were copied; meanwhile another file
  // was saved under the leader's copy's name. The put-back removes the copies the run
  // made and leaves that file, reported; no source of the group goes; and an undo of the
  // journal leaves it too, saying so, while everything else comes out as it was.
  for (const int mode : {1, 2}) {
    SCOPED_TRACE(testing::Message() << "mode " << mode);
    WalkHarness h;
    Shot(h);
    h.settings.ExtMode = mode;
    FaultyFileSystem fs;
    fs.copiesAhead = false;
    fs.failNames = {"IMG_0412.xmp"};
    fs.onFault = [&] {
      ASSERT_TRUE(h.tree.Exists("dest/IMG000412.JPG"));
      ASSERT_EQ(::unlink(h.tree.Path("dest/IMG000412.JPG").c_str()), 0);
      h.tree.File("dest/IMG000412.JPG", "saved since");
    };
    const Snapshot before = h.tree.Snapshot();
    int error = 0;
    auto writer = JournalWriter::Create(h.tree.Path("journal"), JournalHead{}, error);
    ASSERT_TRUE(writer) << error;
    {
      JournalingFileSystem layer(fs, *writer);
      h.Run(layer);
    }
    const std::string journal = writer->Path();
    writer.reset();
    ASSERT_EQ(fs.faults, 1);
    EXPECT_EQ(h.tree.Snapshot("dest"),
              (Snapshot{{"IMG000412.JPG", "saved since"}, {"IMG000413.JPG", "src/card/IMG_0413.JPG"}}));
    for (const char* name : {"IMG_0412.CR2", "IMG_0412.JPG", "IMG_0412.JPG.xmp", "IMG_0412.xmp"}) {
      EXPECT_EQ(h.tree.Read(std::string("src/card/") + name), std::string("src/card/") + name);
    }
    bool told = false;
    for (const RunFailure& f : h.outcome.failures) {
      told |= f.path == h.tree.Path("src/card/IMG_0412.JPG") && f.action == "remove the copy of a group that stayed" &&
              f.error == fs::kChangedSinceCopied;
    }
    EXPECT_TRUE(told) << "the copy that stayed is not reported";

    fs::NativeFileSystem native;
    const UndoRunResult undone = UndoRun(journal, native, true);
    ASSERT_EQ(undone.outcome.left.size(), 1u);
    EXPECT_EQ(undone.outcome.left[0].path, h.tree.Path("dest/IMG000412.JPG"));
    EXPECT_EQ(h.tree.Read("dest/IMG000412.JPG"), "saved since");
    Snapshot after = h.tree.Snapshot();
    std::erase_if(after, [](const auto& e) { return e.first.rfind("journal", 0) == 0; });
    Snapshot wanted = before;
    std::erase_if(wanted, [](const auto& e) { return e.first.rfind("journal", 0) == 0; });
    wanted["dest/IMG000412.JPG"] = "saved since";
    EXPECT_EQ(after, wanted);
  }
}

#endif

TEST(Companions, AGroupRenamedInPlaceThatFailsKeepsItsNames) {
  for (const int mode : {0, 1, 2}) {
    SCOPED_TRACE(mode);
    WalkHarness h;
    Shot(h);
    h.settings.MoveFile = 0;
    h.settings.ExtMode = mode;
    FaultyFileSystem fs;
    fs.failNames = {"IMG_0412.xmp"};
    h.Run(fs);
    EXPECT_EQ(fs.faults, 1);
    // The group keeps its names; copies made of it beside it are gone again.
    std::vector<std::string> expected = {"IMG000412.JPG", "IMG_0412.CR2", "IMG_0412.JPG", "IMG_0412.JPG.xmp",
                                         "IMG_0412.xmp"};
    if (mode == 1) expected.push_back("IMG_0413.JPG");
    EXPECT_EQ(h.tree.Files("src/card"), expected);
    EXPECT_EQ(h.outcome.failures.size(), 4u);
  }
}

TEST(Companions, UndoPutsEveryMemberBack) {
  for (const int mode : {0, 2}) {
    SCOPED_TRACE(mode);
    WalkHarness h;
    Shot(h);
    h.settings.ExtMode = mode;
    h.settings.DelFolder = 0;
    const Snapshot before = h.tree.Snapshot();
    int error = 0;
    auto writer = JournalWriter::Create(h.tree.Path("journal"), JournalHead{}, error);
    ASSERT_TRUE(writer) << error;
    {
      JournalingFileSystem layer(h.posix, *writer);
      h.Run(layer);
    }
    const std::string journal = writer->Path();
    writer.reset();
    ASSERT_EQ(h.tree.Files("src/card"), std::vector<std::string>{});
    fs::NativeFileSystem native;
    const UndoRunResult undone = UndoRun(journal, native, true);
    EXPECT_TRUE(undone.outcome.left.empty());
    EXPECT_EQ(undone.outcome.restored, 5u);
    Snapshot after = h.tree.Snapshot();
    std::erase_if(after, [](const auto& e) { return e.first.rfind("journal", 0) == 0; });
    Snapshot wanted = before;
    std::erase_if(wanted, [](const auto& e) { return e.first.rfind("journal", 0) == 0; });
    EXPECT_EQ(after, wanted);
  }
}

TEST(Companions, OffByDefault) {
  WalkHarness h;
  Shot(h);
  h.settings.KeepCompanions = 0;
  h.Run();
  // Each file taken on its own; the sidecars are of no taken extension and stay.
  EXPECT_EQ(h.tree.Files("dest"), (std::vector<std::string>{"IMG000412.CR2", "IMG000413.JPG", "IMG000414.JPG"}));
  EXPECT_EQ(h.tree.Files("src/card"), (std::vector<std::string>{"IMG_0412.JPG.xmp", "IMG_0412.xmp"}));
  EXPECT_EQ(h.outcome.companions, 0u);
}

}  // namespace
}  // namespace zelmor
