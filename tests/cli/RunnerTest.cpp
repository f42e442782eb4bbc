#include <gtest/gtest.h>

#include <csignal>
#ifndef _WIN32
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#include <chrono>
#include <ctime>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "engine/Settings.h"
#include "engine/fs/FileSystem.h"
#include "settings/FormValues.h"
#include "settings/SettingsFile.h"
#include "engine/journal/JournalRetention.h"
#include "engine/platform/FileLock.h"
#include "engine/platform/Platform.h"
#ifdef _WIN32
#include "engine/platform/WindowsText.h"
#endif
#include "support/Photos.h"
#include "support/Process.h"
#include "support/TempTree.h"

namespace zelmor {
namespace {

// A path as JSON writes it.
std::string JsonEscaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

using Snapshot = std::map<std::string, std::string>;

struct Runner {
  Runner() { tree.Folder("dest"); }

  // Writes a settings file: the defaults with the given [Parameter] lines, the tree's
  // destination and the listed folders (each "1path" or "0path", relative to the tree).
  void Settings(const std::string& parameters, const std::vector<std::string>& folders,
                const std::string& strings = "IMG\r\njpg;jpeg;jpe;png;gif;bmp\r\n") {
    std::string text = "[Parameter]\r\n" + parameters + "[Strings]\r\n" + strings + tree.Path("dest") + "\r\n[Folders]\r\n";
    for (const auto& f : folders) text += f.substr(0, 1) + tree.Path(f.substr(1)) + "\r\n";
    config.File("Zelmor.ini", text);
  }

  test::ProcessResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), {ZELMOR_RUN_PATH, "--settings", config.Path("Zelmor.ini")});
    test::ProcessResult result = test::RunProcess(args);
    // A console program's text output ends its lines with CR LF on Windows.
    for (std::string* text : {&result.out, &result.err}) {
      for (std::size_t at = 0; (at = text->find("\r\n", at)) != std::string::npos;) text->erase(at, 1);
    }
    return result;
  }

  zelmor::Settings Saved() const {
    zelmor::Settings s;
    FormFields f;
    LoadSettings(config.Path("Zelmor.ini"), s, f);
    return s;
  }

  test::TempTree tree;
  test::TempTree config;
};

TEST(Runner, ExampleSettingsAndTheNumberingCarriedOn) {
  // Where no link can be made (Wine), the tree has none and none is counted.
  const bool links = test::TempTree::LinksWork();
  Runner r;
  r.tree.File("photos/a.jpg");
  r.tree.File("photos/b/c.png");
  r.tree.File("scans/s.jpg");
  // The example's options: the upper date bound (2004-12-31) is on, so files made
  // today are left where they are.
  r.Settings("MoveFile=1\r\nPartition=100\r\nNumbering=1\r\norder=6\r\nnInit=0\r\nswDate0=0\r\n"
             "Date0=1024033\r\nswDate1=1\r\nDate1=1026463\r\nDelFolder=0\r\nExtMode=0\r\n",
             {"1photos", "0scans"});
  auto result = r.Run({});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out,
            "taken 0, moved 0, copied 0, renamed 0, failed 0, folders removed 0, next serial 0\n"
            "left 2: 2 after the date range\n");
  EXPECT_EQ(r.tree.Files("dest"), std::vector<std::string>{});
  r.tree.File("photos/notes.txt");
  if (links) r.tree.Link("photos/link.jpg", "a.jpg");
  result = r.Run({"--from", "2004-1-1", "--to", "2004-12-31", "--folder", r.tree.Path("photos"),
                  "--folder", r.tree.Path("photos/b"), "--json"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.find(std::string("\"left\":{\"beforeRange\":0,\"afterRange\":2,\"extension\":1,\"link\":") +
                            (links ? "1" : "0") + ",\"folder\":1}"),
            std::string::npos)
      << result.out;
  result = r.Run({});
  EXPECT_NE(result.out.find(links ? "\nleft 4: 2 after the date range, 1 other extensions, 1 links or special files\n"
                                  : "\nleft 3: 2 after the date range, 1 other extensions\n"),
            std::string::npos)
      << result.out;

  result = r.Run({"--set", "swDate1=0", "--save"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(r.tree.Snapshot("dest"), (Snapshot{{"000000/", ""},
                                               {"000000/IMG000000.jpg", "photos/a.jpg"},
                                               {"000000/IMG000001.png", "photos/b/c.png"}}));
  EXPECT_EQ(r.tree.Files("scans"), std::vector<std::string>{"s.jpg"});
  EXPECT_EQ(r.Saved().nInit, 2);
  EXPECT_EQ(r.Saved().swDate1, 1);  // options given on the command line are for that run only

  r.tree.File("photos/d.jpg");
  result = r.Run({"--set", "swDate1=0", "--save"});
  EXPECT_EQ(r.tree.Read("dest/000000/IMG000002.jpg"), "photos/d.jpg");
  EXPECT_EQ(r.Saved().nInit, 3);
}

// Applies a printed plan to a snapshot of the tree.
Snapshot Apply(Snapshot s, const std::string& plan, const std::string& root) {
  std::istringstream lines(plan);
  std::string line;
  auto rel = [&](const std::string& p) {
    EXPECT_EQ(p.compare(0, root.size() + 1, root + platform::kSeparator), 0) << p;
    // The snapshot's paths take "/" on every system.
    std::string r = p.substr(root.size() + 1);
    for (char& c : r) {
      if (platform::IsSeparator(c)) c = '/';
    }
    return r;
  };
  while (std::getline(lines, line)) {
    if (line.rfind("taken ", 0) == 0 || line.rfind("left ", 0) == 0) continue;
    const auto arrow = line.find(" -> ");
    const auto space = line.find(' ');
    if (line.rfind("make folder ", 0) == 0) {
      s[rel(line.substr(12)) + "/"] = "";
    } else if (line.rfind("remove folder ", 0) == 0) {
      EXPECT_EQ(s.erase(rel(line.substr(14)) + "/"), 1u) << line;
    } else if (line.rfind("delete ", 0) == 0) {
      EXPECT_EQ(s.erase(rel(line.substr(7))), 1u) << line;
    } else if (arrow != std::string::npos) {
      const std::string verb = line.substr(0, space);
      const std::string from = rel(line.substr(space + 1, arrow - space - 1));
      const std::string to = rel(line.substr(arrow + 4));
      EXPECT_EQ(s.count(to), 0u) << "plan replaces " << to;
      s[to] = s.at(from);
      if (verb == "move") s.erase(from);
    } else {
      ADD_FAILURE() << "unknown plan line " << line;
    }
  }
  return s;
}

#ifdef ZELMOR_CAPTURE_DATE_BUILT
TEST(Runner, CaptureDatesTakeThePhotosOf2000WhateverTheirCreationTimes) {
  // The exif.org samples and the capture dates they record; two record none.
  const std::map<std::string, int> years = {
      {"canon-ixus.jpg", 2001},     {"fujifilm-dx10.jpg", 2001},     {"fujifilm-finepix40i.jpg", 2000},
      {"fujifilm-mx1700.jpg", 2000}, {"kodak-dc210.jpg", 2000},       {"kodak-dc240.jpg", 1999},
      {"nikon-e950.jpg", 2001},     {"olympus-c960.jpg", 2000},      {"olympus-d320l.jpg", 0},
      {"ricoh-rdc5300.jpg", 2000},  {"sanyo-vpcg250.jpg", 1998},     {"sanyo-vpcsx550.jpg", 2000},
      {"sony-cybershot.jpg", 2000}, {"sony-d700.jpg", 1998},         {"sony-powershota5.jpg", 0}};
  Runner r;
  std::set<std::string> in2000, others;
  for (const auto& [name, year] : years) {
    r.tree.File("photos/" + name, test::PhotoBytes("exif-org/" + name));
    // Created now (birth time) or, where none is kept, last modified in 2010: never in 2000.
    r.tree.SetModified("photos/" + name, 1275393600);
    (year == 2000 ? in2000 : others).insert(name);
  }
  ASSERT_EQ(in2000.size(), 7u);
  r.Settings("ExtMode=0\r\nPartition=0\r\n", {"1photos"});
  const std::vector<std::string> range = {"--from", "2000-1-1", "--to", "2000-12-31"};
  auto args = [&](std::vector<std::string> more) {
    more.insert(more.end(), range.begin(), range.end());
    return more;
  };

  // By creation time nothing is of 2000.
  auto result = r.Run(args({"--date-source", "created"}));
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(r.tree.Files("dest"), std::vector<std::string>{});

  // The plan carries each file's date and where it came from.
  result = r.Run(args({"--date-source", "capture", "--dry-run", "--json"}));
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.find("{\"op\":\"move\",\"path\":\"" + JsonEscaped(r.tree.Path("photos/kodak-dc210.jpg")) +
                            "\",\"to\":\"" + JsonEscaped(r.tree.Path("dest/IMG000002.jpg")) +
                            "\",\"date\":\"2000-10-26T16:46:51\",\"dateSource\":\"exif\"}"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("\"fellBack\":[\"" + JsonEscaped(r.tree.Path("photos/olympus-d320l.jpg")) + "\",\"" +
                            JsonEscaped(r.tree.Path("photos/sony-powershota5.jpg")) + "\"]"),
            std::string::npos)
      << result.out;

  result = r.Run(args({"--date-source", "capture"}));
  EXPECT_EQ(result.exitCode, 0) << result.err;
  std::set<std::string> moved;
  for (const auto& name : in2000) {
    if (!r.tree.Exists("photos/" + name)) moved.insert(name);
  }
  EXPECT_EQ(moved, in2000);
  EXPECT_EQ(r.tree.Files("dest").size(), 7u);
  std::set<std::string> left;
  for (const auto& f : r.tree.Files("photos")) left.insert(f);
  EXPECT_EQ(left, others);
  EXPECT_NE(result.out.find("taken 7, moved 7,"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("no capture date, judged by the earlier of creation and modification time: 2\n  " +
                            r.tree.Path("photos/olympus-d320l.jpg") + "\n  " + r.tree.Path("photos/sony-powershota5.jpg") + "\n"),
            std::string::npos)
      << result.out;
  // One run's choice: the settings file still says creation time.
  EXPECT_EQ(r.Saved().DateSource, 0);
}

TEST(Runner, ThePlanTellsWhichOfAFilesDatesItWasJudgedBy) {
  // A photo with a capture date; a scan without one, last modified in 2012, before its
  // creation now; a file without one modified after its creation.
  Runner r;
  r.tree.File("card/photo.jpg", test::PhotoBytes("exif-org/kodak-dc210.jpg"));
  r.tree.File("card/scan.jpg", "no metadata");
  r.tree.SetModified("card/scan.jpg", 1331812800);  // 2012-03-15 12:00 UTC
  r.tree.File("card/later.jpg", "no metadata either");
  r.tree.SetModified("card/later.jpg", std::time(nullptr) + 30 * 86400);
  r.Settings("ExtMode=0\r\nPartition=0\r\n", {"1card"});
  // The planned step of the file `name`, as the JSON gives it.
  const auto step = [&](const std::string& out, const std::string& name) {
    const std::size_t at = out.find("\"path\":\"" + JsonEscaped(r.tree.Path("card/" + name)) + "\"");
    return at == std::string::npos ? std::string() : out.substr(at, out.find('}', at) - at);
  };
  const std::vector<std::string> range = {"--from", "2000-1-1", "--to", "2099-12-31", "--dry-run", "--json"};
  std::vector<std::string> args = {"--date-source", "created"};
  args.insert(args.end(), range.begin(), range.end());
  auto result = r.Run(args);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // Judged by the creation time: each says so, the scan too.
  for (const char* name : {"photo.jpg", "scan.jpg", "later.jpg"}) {
    EXPECT_NE(step(result.out, name).find("\"dateSource\":\"created\""), std::string::npos) << name << result.out;
  }
  // A file system that keeps no creation time gives the modification time for it.
  const bool birthKept = step(result.out, "scan.jpg").find("\"date\":\"2012-") == std::string::npos;
  args[1] = "capture";
  result = r.Run(args);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(step(result.out, "photo.jpg").find("\"date\":\"2000-10-26T16:46:51\",\"dateSource\":\"exif\""),
            std::string::npos)
      << result.out;
  // The stand-in is the earlier of the two times: the scan's modification time, the other's creation time.
  EXPECT_NE(step(result.out, "later.jpg").find("\"dateSource\":\"created\""), std::string::npos) << result.out;
  if (birthKept) {
    EXPECT_NE(step(result.out, "scan.jpg").find("\"date\":\"2012-03-1"), std::string::npos) << result.out;
    EXPECT_NE(step(result.out, "scan.jpg").find("\"dateSource\":\"modified\""), std::string::npos) << result.out;
  }
}

TEST(Runner, FilesThatCrashTheMetadataReaderAreCountedAndNamedAndTheRunGoesOn) {
  // Ten copies of a file on which exiv2 writes past a buffer, among photos: each costs its
  // reader process and its own date, every file is moved, and the summary and the JSON
  // name the ten.
  Runner r;
  std::vector<std::string> hostile;
  for (int i = 0; i < 10; ++i) {
    const std::string name = "photos/broken" + std::to_string(i) + (i % 2 == 0 ? ".JPG" : ".mp4");
    r.tree.File(name, test::PhotoBytes("hostile/riff_overflow.wav"));
    hostile.push_back(r.tree.Path(name));
  }
  for (int i = 0; i < 20; ++i) r.tree.File("photos/p" + std::to_string(i) + ".jpg", test::PhotoBytes("other/Canon_40D.jpg"));
  r.Settings("ExtMode=0\r\nPartition=0\r\n", {"1photos"}, "IMG\r\njpg;mp4\r\n");
  const std::vector<std::string> bounds = {"--from", "1990-1-1", "--to", "2030-12-31", "--date-source", "capture"};
  auto with = [&](std::vector<std::string> more) {
    more.insert(more.begin(), bounds.begin(), bounds.end());
    return more;
  };
  auto result = r.Run(with({"--dry-run", "--json"}));
  EXPECT_EQ(result.exitCode, 0) << result.err;
  std::string listed;
  for (const std::string& path : hostile) listed += (listed.empty() ? "\"" : ",\"") + JsonEscaped(path) + "\"";
#ifdef _WIN32
  // exiv2 as built for Windows reads it without writing past the buffer (the reader's
  // guarded heap would end it): the files have no date. A reader that crashes or hangs is
  // tested there with a fake one (DateReaderPoolTest.cpp).
  const std::string list = "\"fellBack\":[",
                    say = "no capture date, judged by the earlier of creation and modification time: 10\n";
#else
  const std::string list = "\"unreadable\":[", say = "no capture date (unreadable): 10\n";
#endif
  EXPECT_NE(result.out.find(list + listed + "]"), std::string::npos) << result.out;

  result = r.Run(with({}));
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.find("taken 30, moved 30,"), std::string::npos) << result.out;
  std::string named = say;
  for (const std::string& path : hostile) named += "  " + path + "\n";
  EXPECT_NE(result.out.find(named), std::string::npos) << result.out;
  EXPECT_EQ(r.tree.Files("photos"), std::vector<std::string>{});
  EXPECT_EQ(r.tree.Files("dest").size(), 30u);
}

TEST(Runner, CaptureOrderAndDateFoldersAreShownPlannedDoneAndJournaled) {
  // Two cards whose photos interleave in time.
  Runner r;
  const std::pair<const char*, const char*> photos[] = {{"camA/a1.jpg", "2021:05:01 10:00:00"},
                                                        {"camA/a2.jpg", "2021:06:02 10:00:00"},
                                                        {"camB/b1.jpg", "2021:05:20 10:00:00"}};
  for (const auto& [path, when] : photos) {
    r.tree.File(path, test::PhotoWithDate("other/Canon_40D.jpg", "2008:05:30 15:56:01", when));
  }
  r.Settings("ExtMode=0\r\nPartition=0\r\nswDate1=0\r\n", {"1camA", "1camB"});
  const std::string sep(1, platform::kSeparator);
  const std::string may = r.tree.Path("dest") + sep + "2021" + sep + "05" + sep;
  const std::string june = r.tree.Path("dest") + sep + "2021" + sep + "06" + sep;

  auto result = r.Run({"--order", "capture", "--folders", "year-month", "--dry-run"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.find("move " + r.tree.Path("camB/b1.jpg") + " -> " + may + "IMG000001.jpg"), std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("move " + r.tree.Path("camA/a2.jpg") + " -> " + june + "IMG000002.jpg"), std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("order capture, folders year-month\n"), std::string::npos) << result.out;
  EXPECT_EQ(r.tree.Files("dest"), std::vector<std::string>{});

  result = r.Run({"--order", "capture", "--folders", "year-month", "--json"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.find("\"order\":\"capture\",\"folders\":\"year-month\""), std::string::npos) << result.out;
  EXPECT_EQ(r.tree.Read("dest/2021/05/IMG000000.jpg").size(), test::PhotoBytes("other/Canon_40D.jpg").size());
  EXPECT_EQ(r.tree.Files("dest"),
            (std::vector<std::string>{"2021/05/IMG000000.jpg", "2021/05/IMG000001.jpg", "2021/06/IMG000002.jpg"}));
  // The journal holds what the run was asked for; the settings file still says walk
  // order and numbered folders.
  const auto journal = r.config.Files("Zelmor.journal");
  ASSERT_EQ(journal.size(), 1u);
  const std::string head = r.config.Read("Zelmor.journal/" + journal[0]);
  EXPECT_NE(head.find("setting\tSerialOrder\t1\n"), std::string::npos);
  EXPECT_NE(head.find("setting\tFolderLayout\t1\n"), std::string::npos);
  EXPECT_EQ(r.Saved().SerialOrder, 0);
  EXPECT_EQ(r.Saved().FolderLayout, 0);

  const auto undo = r.Run({"--undo"});
  EXPECT_EQ(undo.exitCode, 0) << undo.err;
  EXPECT_EQ(r.tree.Files("dest"), std::vector<std::string>{});
  EXPECT_FALSE(r.tree.Exists("dest/2021"));
  EXPECT_EQ(r.tree.Files("camA"), (std::vector<std::string>{"a1.jpg", "a2.jpg"}));

  // A file without a capture date, ordered and placed by the earlier of its creation time
  // (now) and its modification time (a scan of 2012), with no date bound on: it is counted
  // and named, and the summary names the time it was judged by.
  r.tree.File("camB/scan.jpg", "no metadata");
  r.tree.SetModified("camB/scan.jpg", 1331812800);  // 2012-03-15 12:00 UTC: March in every zone
  for (const char* option : {"--order", "--folders"}) {
    SCOPED_TRACE(option);
    const std::vector<std::string> args = {option, std::string(option) == "--order" ? "capture" : "year-month", "--dry-run"};
    result = r.Run(args);
    if (std::string(option) == "--folders") {
      const std::string march = r.tree.Path("dest") + sep + "2012" + sep + "03" + sep;
      EXPECT_NE(result.out.find("move " + r.tree.Path("camB/scan.jpg") + " -> " + march), std::string::npos)
          << result.out;
    }
    EXPECT_NE(result.out.find("no capture date, judged by the earlier of creation and modification time: 1\n  " +
                              r.tree.Path("camB/scan.jpg") + "\n"),
              std::string::npos)
        << result.out;
    std::vector<std::string> json = args;
    json.push_back("--json");
    result = r.Run(json);
    EXPECT_NE(result.out.find("\"fellBack\":[\"" + JsonEscaped(r.tree.Path("camB/scan.jpg")) + "\"]"), std::string::npos)
        << result.out;
  }
}
#endif

TEST(Runner, CompanionsArePlannedDoneJournaledAndUndone) {
  Runner r;
  for (const char* f : {"src/IMG_0412.CR2", "src/IMG_0412.JPG", "src/IMG_0412.xmp", "src/IMG_0413.JPG"}) r.tree.File(f);
  r.Settings("ExtMode=0\r\nPartition=0\r\nswDate1=0\r\n", {"1src"});
  const std::string dest = r.tree.Path("dest") + std::string(1, platform::kSeparator);
  const auto before = r.tree.Snapshot();

  auto result = r.Run({"--companions", "--dry-run"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // Each companion right after its leader, under the leader's serial.
  const std::string group = "move " + r.tree.Path("src/IMG_0412.JPG") + " -> " + dest + "IMG000000.JPG\n" +
                            "move " + r.tree.Path("src/IMG_0412.CR2") + " -> " + dest + "IMG000000.CR2\n" +
                            "move " + r.tree.Path("src/IMG_0412.xmp") + " -> " + dest + "IMG000000.xmp\n" +
                            "move " + r.tree.Path("src/IMG_0413.JPG") + " -> " + dest + "IMG000001.JPG\n";
  EXPECT_NE(result.out.find(group), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("companions on: 2 went with their photos\n"), std::string::npos) << result.out;
  EXPECT_EQ(r.tree.Snapshot(), before);

  result = r.Run({"--companions", "--json"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.find("\"companions\":true,\"companionFiles\":2"), std::string::npos) << result.out;
  EXPECT_EQ(r.tree.Files("dest"),
            (std::vector<std::string>{"IMG000000.CR2", "IMG000000.JPG", "IMG000000.xmp", "IMG000001.JPG"}));
  // The journal records the option; the settings file keeps it off, as it was.
  const auto journal = r.config.Files("Zelmor.journal");
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_NE(r.config.Read("Zelmor.journal/" + journal[0]).find("setting\tKeepCompanions\t1\n"), std::string::npos);
  EXPECT_EQ(r.Saved().KeepCompanions, 0);

  const auto undo = r.Run({"--undo"});
  EXPECT_EQ(undo.exitCode, 0) << undo.err;
  EXPECT_EQ(r.tree.Files("dest"), std::vector<std::string>{});
  EXPECT_EQ(r.tree.Files("src"),
            (std::vector<std::string>{"IMG_0412.CR2", "IMG_0412.JPG", "IMG_0412.xmp", "IMG_0413.JPG"}));

  // Off, nothing is said of companions; a value other than 0 or 1 is refused.
  result = r.Run({"--dry-run"});
  EXPECT_EQ(result.out.find("companions"), std::string::npos) << result.out;
  result = r.Run({"--set", "KeepCompanions=2"});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_NE(result.err.find("--set KeepCompanions: 0 off, 1"), std::string::npos) << result.err;
}

TEST(Runner, FilesTheDestinationHoldsAreLeftShownPlannedJournaledAndUndone) {
  Runner r;
  r.tree.File("dest/000001/old.jpg", "photo A");
  r.tree.File("src/a.jpg", "photo A");
  r.tree.File("src/b.jpg", "photo B");
  r.tree.File("src/sub/c.jpg", "photo B");
  r.Settings("ExtMode=0\r\nPartition=0\r\nswDate1=0\r\n", {"1src"});
  const std::string sep(1, platform::kSeparator);
  const std::string a = r.tree.Path("src/a.jpg");
  const std::string c = r.tree.Path("src") + sep + "sub" + sep + "c.jpg";
  const std::string old = r.tree.Path("dest") + sep + "000001" + sep + "old.jpg";
  const std::string placed = r.tree.Path("dest") + sep + "IMG000000.jpg";

  // The dry run compares as the run will: the second photo B with the first's planned place.
  auto result = r.Run({"--skip-identical", "--dry-run"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.find("already in the destination 2\n  " + a + " = " + old + "\n  " + c + " = " + placed + "\n"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("move " + r.tree.Path("src/b.jpg") + " -> " + placed + "\n"), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("move " + a), std::string::npos) << result.out;
  EXPECT_EQ(r.tree.Files("dest"), std::vector<std::string>{"000001/old.jpg"});

  result = r.Run({"--skip-identical", "--json"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.find("\"already_there\":[{\"source\":\"" + JsonEscaped(a) + "\",\"twin\":\"" + JsonEscaped(old) +
                            "\"},{\"source\":\"" + JsonEscaped(c) + "\",\"twin\":\"" + JsonEscaped(placed) + "\"}]"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("\"taken\":1,\"moved\":1,"), std::string::npos) << result.out;
  EXPECT_EQ(r.tree.Files("dest"), (std::vector<std::string>{"000001/old.jpg", "IMG000000.jpg"}));
  EXPECT_EQ(r.tree.Files("src"), (std::vector<std::string>{"a.jpg", "sub/c.jpg"}));
  // The journal says the run left such files; the settings file keeps the option off.
  const auto journal = r.config.Files("Zelmor.journal");
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_NE(r.config.Read("Zelmor.journal/" + journal[0]).find("setting\tSkipIdentical\t1\n"), std::string::npos);
  EXPECT_EQ(r.Saved().SkipIdentical, 0);

  // Nothing was done to the files left: the undo puts back the one moved and leaves them.
  const auto undo = r.Run({"--undo"});
  EXPECT_EQ(undo.exitCode, 0) << undo.err;
  EXPECT_EQ(r.tree.Files("src"), (std::vector<std::string>{"a.jpg", "b.jpg", "sub/c.jpg"}));
  EXPECT_EQ(r.tree.Read("src/a.jpg"), "photo A");
  EXPECT_EQ(r.tree.Files("dest"), std::vector<std::string>{"000001/old.jpg"});

  // Off, the same photos are gathered.
  result = r.Run({"--json"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.find("\"already_there\":[]"), std::string::npos) << result.out;
  EXPECT_EQ(r.tree.Files("src"), std::vector<std::string>{});
}

TEST(Runner, AlreadyThereNamesOnlyFilesWhoseBytesTheDestinationHolds) {
  // A JPEG-only run gathered the photo; the card still holds it with its RAW and an
  // edited sidecar. Only the JPEG is there: the RAW and the sidecar go beside it.
  Runner r;
  const std::string jpeg = test::PhotoBytes("other/Canon_40D.jpg");
  const std::string raw = test::PhotoBytes("exif-org/canon-ixus.jpg");
  r.tree.File("dest/2019/IMG000123.JPG", jpeg);
  r.tree.File("card/IMG_1.JPG", jpeg);
  r.tree.File("card/IMG_1.CR2", raw);
  r.tree.File("card/IMG_1.xmp", "<x:xmpmeta>edited</x:xmpmeta>");
  r.Settings("ExtMode=0\r\nPartition=0\r\nswDate1=0\r\n", {"1card"}, "IMG\r\njpg;cr2\r\n");
  const std::string sep(1, platform::kSeparator);
  const std::string twin = r.tree.Path("dest") + sep + "2019" + sep + "IMG000123.JPG";
  const auto result = r.Run({"--companions", "--skip-identical", "--json"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.find("\"already_there\":[{\"source\":\"" + JsonEscaped(r.tree.Path("card/IMG_1.JPG")) +
                            "\",\"twin\":\"" + JsonEscaped(twin) + "\"}]"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("\"taken\":2,\"moved\":2,"), std::string::npos) << result.out;
  EXPECT_EQ(r.tree.Snapshot("dest"), (Snapshot{{"2019/", ""},
                                               {"2019/IMG000123.JPG", jpeg},
                                               {"2019/IMG000123.CR2", raw},
                                               {"2019/IMG000123.xmp", "<x:xmpmeta>edited</x:xmpmeta>"}}));
  EXPECT_EQ(r.tree.Files("card"), std::vector<std::string>{"IMG_1.JPG"});
  // The undo puts the two back on the card.
  const auto undo = r.Run({"--undo"});
  EXPECT_EQ(undo.exitCode, 0) << undo.err;
  EXPECT_EQ(r.tree.Files("card"), (std::vector<std::string>{"IMG_1.CR2", "IMG_1.JPG", "IMG_1.xmp"}));
  EXPECT_EQ(r.tree.Files("dest"), std::vector<std::string>{"2019/IMG000123.JPG"});
}

TEST(Runner, AGroupThatStaysCountsNoCompanionAsGone) {
  // The destination holds the group's serial name, and the suffix would make the long
  // sidecar's name longer than a name may be: the group stays, nothing of it moved, and
  // the summary counts only the companions that went, here none.
  Runner r;
  const std::string sidecar = "IMG_1." + std::string(255 - 14, 'x') + ".xmp";
  r.tree.File("dest/IMG000000.JPG", "there before");
  r.tree.File("card/IMG_1.JPG", test::PhotoBytes("other/Canon_40D.jpg"));
  r.tree.File("card/IMG_1.CR2", test::PhotoBytes("exif-org/canon-ixus.jpg"));
  r.tree.File("card/" + sidecar, "<x/>");
  r.tree.File("card/IMG_2.JPG", test::PhotoBytes("exif-org/nikon-e950.jpg"));
  r.tree.File("card/IMG_2.xmp", "<y/>");
  r.Settings("ExtMode=0\r\nPartition=0\r\nswDate1=0\r\n", {"1card"});
  const auto result = r.Run({"--companions"});
  EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
  EXPECT_NE(result.out.find("companions on: 1 went with their photos\n"), std::string::npos) << result.out;
  // The next shot gets the serial the group left, its name taken, so with a suffix.
  EXPECT_EQ(r.tree.Files("dest"), (std::vector<std::string>{"IMG000000.JPG", "IMG000000[0].JPG", "IMG000000[0].xmp"}));
  EXPECT_EQ(r.tree.Files("card"), (std::vector<std::string>{"IMG_1.CR2", "IMG_1.JPG", sidecar}));
  // Each file of the group is told once: the one that cannot go, and the two that stayed with it.
  EXPECT_NE(result.err.find(r.tree.Path("card/" + sidecar) + ": move: "), std::string::npos) << result.err;
  for (const char* stayed : {"card/IMG_1.JPG", "card/IMG_1.CR2"}) {
    EXPECT_NE(result.err.find(r.tree.Path(stayed) + ": stayed with its group: " + sidecar), std::string::npos)
        << result.err;
  }
  EXPECT_EQ(result.err.find("move back"), std::string::npos) << result.err;
}

TEST(Runner, OrderAndFoldersAreCheckedBeforeAnythingRuns) {
  Runner r;
  r.tree.File("photos/a.jpg");
  r.Settings("ExtMode=0\r\n", {"1photos"});
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"--order", "date"}, "--order: date not in {walk,capture}"},
      {{"--folders", "month"}, "--folders: month not in {numbered,year-month,year-month-day,day}"},
      {{"--set", "SerialOrder=2"}, "--set SerialOrder: 0 walk order, 1 capture order"},
      {{"--set", "FolderLayout=4"}, "--set FolderLayout: 0 numbered"},
  };
  for (const auto& c : cases) {
    const auto result = r.Run(c.args);
    EXPECT_EQ(result.exitCode, 2) << c.says;
    EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
  }
  EXPECT_TRUE(r.tree.Exists("photos/a.jpg"));
  EXPECT_EQ(r.config.Files(), std::vector<std::string>{"Zelmor.ini"});
}

TEST(Runner, DateSourceIsCheckedBeforeAnythingRuns) {
  Runner r;
  r.tree.File("photos/a.jpg");
  r.Settings("swDate1=1\r\n", {"1photos"});
  auto result = r.Run({"--date-source", "exif"});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_NE(result.err.find("--date-source: exif not in {created,capture}"), std::string::npos) << result.err;
  result = r.Run({"--set", "DateSource=2"});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_NE(result.err.find("--set DateSource: 0 creation time, 1 capture date"), std::string::npos) << result.err;
  EXPECT_TRUE(r.tree.Exists("photos/a.jpg"));
}

TEST(Runner, DryRunPlanIsWhatTheRunDoes) {
  const struct {
    const char* parameters;
  } cases[] = {
      {"ExtMode=0\r\nPartition=2\r\nDelFolder=1\r\nswDate1=0\r\n"},
      {"ExtMode=1\r\nPartition=3\r\nDelFolder=1\r\nswDate1=0\r\nNumbering=0\r\n"},
      {"ExtMode=2\r\nPartition=0\r\nDelFolder=1\r\nswDate1=0\r\n"},
      {"ExtMode=0\r\nMoveFile=0\r\nDelFolder=1\r\nswDate1=0\r\nNumbering=0\r\n"},
      {"ExtMode=2\r\nMoveFile=0\r\nswDate1=0\r\nnInit=3\r\n"},
      // Names that differ only in case meet in one folder.
      {"ExtMode=1\r\nPartition=0\r\nswDate1=0\r\nNumbering=0\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.parameters);
    Runner r;
    for (const char* f : {"src/a.jpg", "src/A/x.jpg", "src/A/B/y.jpg", "src/A/B/C/z.png", "src/k.txt",
                          "src/IMG000000.jpg", "src/photo[3].jpg", "more/x.jpg", "more/E/empty.txt",
                          "src/img_1.jpg", "more/IMG_1.JPG"}) {
      r.tree.File(f);
    }
    r.tree.Folder("src/empty");
    r.tree.File("dest/IMG000001.jpg", "already here");
    r.tree.File("dest/x.jpg", "already here too");
    r.tree.File("dest/000001/IMG000003.jpg", "in a numbered folder");
    r.Settings(c.parameters, {"1src", "1more"});
    const Snapshot before = r.tree.Snapshot();
    const auto dry = r.Run({"--dry-run"});
    ASSERT_EQ(dry.exitCode, 0) << dry.err;
    EXPECT_EQ(r.tree.Snapshot(), before) << "a dry run changed the tree";
    const auto real = r.Run({});
    ASSERT_EQ(real.exitCode, 0) << real.err;
    EXPECT_EQ(r.tree.Snapshot(), Apply(before, dry.out, r.tree.root())) << dry.out;
    EXPECT_EQ(dry.out.substr(dry.out.rfind("taken ")), real.out);
  }
}

TEST(Runner, CopyThenDeleteIsReportedAsSuchPlannedAndDone) {
  Runner r;
  r.tree.File("src/a.jpg");
  r.tree.File("src/b/c.jpg");
  r.Settings("ExtMode=2\r\nPartition=0\r\nswDate1=0\r\n", {"1src"});
  for (const bool dry : {true, false}) {
    SCOPED_TRACE(dry);
    const auto result = r.Run(dry ? std::vector<std::string>{"--dry-run"} : std::vector<std::string>{});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("taken 2, moved 0, copied 0, copied and deleted 2, renamed 0, failed 0,"), std::string::npos)
        << result.out;
  }
  EXPECT_EQ(r.tree.Files("src"), std::vector<std::string>{});
  r.tree.File("src/d.jpg");
  const auto json = r.Run({"--json"});
  EXPECT_NE(json.out.find("\"moved\":0,\"copied\":0,\"copiedAndDeleted\":1,"), std::string::npos) << json.out;
}

TEST(Runner, ExitStatusAndMessages) {
  Runner r;
  r.tree.File("src/a.jpg");
  r.Settings("swDate1=0\r\n", {"1src"});
  const struct {
    std::vector<std::string> args;
    int exit;
    const char* err;
  } cases[] = {
      {{"--bogus"}, 2, "bogus"},
      {{"--set", "ExtMode=5"}, 2, "ExtMode"},
      {{"--set", "Nope=1"}, 2, "unknown key"},
      {{"--set", "nInit=12x"}, 2, "not a 32-bit number"},
      {{"--from", "2004-13-01"}, 2, "lower date bound is not a calendar date"},
      {{"--to", "yesterday"}, 2, "YEAR-MONTH-DAY"},
      {{"--dest", "/no/such/folder"}, 2, "destination is not an existing folder"},
      {{"--prefix", std::string(260, 'p')}, 1, "File name too long"},
      // Serial names that would be made outside the destination.
      {{"--prefix", "../esc"}, 2, "the prefix must stay inside one name"},
      {{"--prefix", ".."}, 2, "the prefix must stay inside one name"},
#ifdef _WIN32
      {{"--prefix", "..\\esc"}, 2, "the prefix must stay inside one name"},
      {{"--prefix", "a:b"}, 2, "the prefix must stay inside one name"},
#endif
      {{"--version"}, 0, ""},
  };
  for (const auto& c : cases) {
    const auto result = r.Run(c.args);
    EXPECT_EQ(result.exitCode, c.exit) << c.args[0] << ": " << result.err;
    EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;
  }
  // Nothing was taken by the refused starts; the failing one left its file.
  EXPECT_EQ(r.tree.Files(), (std::vector<std::string>{"src/a.jpg"}));
  const auto json = r.Run({"--prefix", std::string(260, 'p'), "--json"});
  EXPECT_EQ(json.exitCode, 1);
  EXPECT_NE(json.out.find("\"failed\":1,\"stopped\":false"), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"path\":\"" + JsonEscaped(r.tree.Path("src/a.jpg")) + "\""), std::string::npos) << json.out;
  EXPECT_NE(json.err.find(r.tree.Path("src/a.jpg")), std::string::npos);
}

TEST(Runner, ANextSerialThatCannotBeStoredFailsTheRun) {
  const struct {
    const char* what;
    bool windowsOnly;
  } cases[] = {
      {"read-only settings file", true},
      {"a folder in the settings file's place", false},
  };
  for (const auto& c : cases) {
#ifndef _WIN32
    if (c.windowsOnly) continue;  // the superuser running the tests writes any file
#endif
    SCOPED_TRACE(c.what);
    Runner r;
    r.tree.File("src/a.jpg");
    std::vector<std::string> args;
    if (c.windowsOnly) {
      r.Settings("swDate1=0\r\nPartition=0\r\n", {"1src"});
#ifdef _WIN32
      ASSERT_TRUE(::SetFileAttributesW(platform::LongPath(r.config.Path("Zelmor.ini")).c_str(), FILE_ATTRIBUTE_READONLY));
#endif
    } else {
      r.config.Folder("Zelmor.ini");
      args = {"--dest", r.tree.Path("dest"), "--folder", r.tree.Path("src"), "--set", "swDate1=0", "--set",
              "Partition=0", "--save"};
    }
    const auto result = r.Run(args);
    EXPECT_EQ(result.exitCode, 1) << result.out;
    EXPECT_NE(result.err.find("zelmor-run: cannot save " + r.config.Path("Zelmor.ini") + ": "), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("; the next serial 1 is not stored"), std::string::npos) << result.err;
    // The run itself went through.
    EXPECT_EQ(r.tree.Files("dest"), std::vector<std::string>{"IMG000000.jpg"});
#ifdef _WIN32
    ::SetFileAttributesW(platform::LongPath(r.config.Path("Zelmor.ini")).c_str(), FILE_ATTRIBUTE_NORMAL);
#endif
  }
}

TEST(Runner, NamesAreTakenAsTheyAreListed) {
  Runner r;
  // Made through the platform's own paths: on Windows these names are files and folders
  // only in the long form.
  const auto put = [&](const std::string& rel, const std::string& folder) {
    if (!folder.empty()) {
      ASSERT_EQ(platform::MakeFolder(r.tree.Path(folder), false), 0) << folder;
    }
    ASSERT_EQ(platform::ReplaceWholeFile(r.tree.Path(rel), rel), 0) << rel;
  };
  put("src/a.jpg", "src");
  put("src/CON.jpg", "");
  put("src/nul.JPG", "");
  put("src/aux/x.jpg", "src/aux");
  put("src/album./y.jpg", "src/album.");
  put("src/album /z.jpg", "src/album ");
  r.Settings("swDate1=0\r\nPartition=0\r\nNumbering=0\r\nExtMode=0\r\nDelFolder=1\r\n", {"1src"});
  const auto result = r.Run({});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  // The emptied folders go too, each by its own name.
  EXPECT_NE(result.out.find("taken 6, moved 6, copied 0, renamed 0, failed 0, folders removed 3,"), std::string::npos)
      << result.out;
#ifdef _WIN32
  // Names of devices are not given to files: the rules' suffix makes them ordinary.
  const Snapshot expected = {{"dest/CON[0].jpg", "src/CON.jpg"}, {"dest/a.jpg", "src/a.jpg"},
                             {"dest/nul[0].JPG", "src/nul.JPG"}, {"dest/x.jpg", "src/aux/x.jpg"},
                             {"dest/y.jpg", "src/album./y.jpg"}, {"dest/z.jpg", "src/album /z.jpg"}};
#else
  const Snapshot expected = {{"dest/CON.jpg", "src/CON.jpg"}, {"dest/a.jpg", "src/a.jpg"},
                             {"dest/nul.JPG", "src/nul.JPG"}, {"dest/x.jpg", "src/aux/x.jpg"},
                             {"dest/y.jpg", "src/album./y.jpg"}, {"dest/z.jpg", "src/album /z.jpg"}};
#endif
  Snapshot files;
  for (const std::string& name : r.tree.Files("dest")) files["dest/" + name] = r.tree.Read("dest/" + name);
  EXPECT_EQ(files, expected);
  EXPECT_TRUE(r.tree.Snapshot("src").empty());
}

TEST(Runner, TheNextRunInADestinationRemovesTheTemporariesThatEndedRunsLeft) {
  Runner r;
  r.tree.File("src/a.jpg");
  r.Settings("swDate1=0\r\nPartition=0\r\nExtMode=1\r\n", {"1src"});
  // A run that has ended, as one killed while it copied.
  test::Process ended({ZELMOR_RUN_PATH, "--version"});
  const auto process = static_cast<std::uint64_t>(ended.pid());
  ended.Wait();
  const std::string left = fs::TemporaryName(process, 4);
  r.tree.File("dest/" + left, "half a photo");
  r.tree.File("dest/.zelmor-notes.part", "the user's");
  auto result = r.Run({"--dry-run"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(r.tree.Exists("dest/" + left));
  result = r.Run({});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(r.tree.Files("dest"), (std::vector<std::string>{".zelmor-notes.part", "IMG000000.jpg"}));
}

#ifndef _WIN32
// Sets or clears the immutable flag of a folder; false where the system refuses it (not
// root, or a file system without the flag).
bool SetImmutable(const std::string& path, bool on) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
  done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(fd);
  return done;
}
#endif

// A run that cannot make its journal could not be undone: it is refused before it changes
// anything, unless the user asks for it with --allow-no-undo.
TEST(Runner, ARunThatCannotBeJournaledIsRefusedUnlessAskedFor) {
  const struct {
    const char* what;
    bool immutable;  // else a file in the journal folder's place
    const char* reason;
  } cases[] = {
      {"a file in its place", false, "Not a directory"},
#ifndef _WIN32
      {"an immutable journal folder", true, "Operation not permitted"},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Runner r;
    r.tree.File("src/a.jpg");
    r.Settings("swDate1=0\r\nPartition=0\r\n", {"1src"});
    const std::string journals = r.config.Path("Zelmor.journal");
    if (c.immutable) {
      r.config.Folder("Zelmor.journal");
#ifndef _WIN32
      if (!SetImmutable(journals, true)) {
        std::printf("skipped: %s: the folder cannot be made immutable here\n", c.what);
        continue;
      }
#endif
    } else {
      r.config.File("Zelmor.journal", "not a folder");
    }
    const std::string settings = r.config.Read("Zelmor.ini");
    const Snapshot before = r.tree.Snapshot();
    auto result = r.Run({});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find("cannot start: no journal can be made in " + journals + ": " + c.reason +
                              "; without one the run could not be undone, so nothing was done (--allow-no-undo"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(r.tree.Snapshot(), before);
    EXPECT_EQ(r.config.Read("Zelmor.ini"), settings);

    result = r.Run({"--allow-no-undo", "--json"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.err.find("no journal could be made in " + journals + ": " + c.reason + "; this run cannot be undone"),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.out.find("\"journalError\":{"), std::string::npos) << result.out;
    EXPECT_EQ(r.tree.Files("dest"), std::vector<std::string>{"IMG000000.jpg"});
    EXPECT_EQ(r.Saved().nInit, 1);
#ifndef _WIN32
    if (c.immutable) {
      EXPECT_TRUE(SetImmutable(journals, false));
    }
#endif
    if (!c.immutable) {
      EXPECT_EQ(r.config.Read("Zelmor.journal"), "not a folder");
    }
  }
}

#ifndef _WIN32
// Linux only: Windows names are UTF-16 and cannot be other than Unicode.
TEST(Runner, JsonCarriesNamesThatAreNotUtf8) {
  Runner r;
  r.tree.File("src/bad\xff.jpg");
  r.Settings("swDate1=0\r\nPartition=0\r\nNumbering=0\r\n", {"1src"});
  const auto result = r.Run({"--dry-run", "--json"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.find("\"to\":\"" + r.tree.Path("dest/bad\xEF\xBF\xBD.jpg") + "\""), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find('\xff'), std::string::npos);
  // Beside each such name, its exact bytes: the byte that is no character as \xff (in
  // JSON text, its backslash doubled).
  EXPECT_NE(result.out.find("\"pathBytes\":\"" + JsonEscaped(r.tree.Path("src/bad")) + "\\\\xff.jpg\""), std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("\"toBytes\":\"" + JsonEscaped(r.tree.Path("dest/bad")) + "\\\\xff.jpg\""), std::string::npos)
      << result.out;
  // A name that is UTF-8 has none.
  EXPECT_EQ(result.out.find("\"destinationBytes\""), std::string::npos) << result.out;
}

#endif

#ifndef _WIN32
// Linux only: Windows resolves ".." from the path's text itself, before any link.
// A ".." after a link leads to the parent of the link's target, as the system resolves it:
// the destination and the listed folders are the ones the system finds, never the ones
// the text would name once "link/.." is struck out of it.
TEST(Runner, DotDotAfterALinkIsResolvedByTheSystem) {
  ZELMOR_SKIP_WITHOUT_LINKS();
  Runner r;
  r.tree.File("real/photos/p.jpg");
  r.tree.Folder("real/inner");
  r.tree.Folder("real/gathered");
  r.tree.File("photos/decoy.jpg");
  r.tree.Folder("gathered");
  r.tree.Link("link", r.tree.Path("real/inner"));
  r.Settings("swDate1=0\r\nPartition=0\r\n", {"1src"});
  const auto result = r.Run({"--dest", r.tree.Path("link/../gathered"), "--folder", r.tree.Path("link/../photos")});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(r.tree.Files("real/gathered"), std::vector<std::string>{"IMG000000.jpg"});
  EXPECT_EQ(r.tree.Read("real/gathered/IMG000000.jpg"), "real/photos/p.jpg");
  EXPECT_EQ(r.tree.Files("gathered"), std::vector<std::string>{});
  EXPECT_EQ(r.tree.Files("photos"), std::vector<std::string>{"decoy.jpg"});
}

// Linux only: Windows replaces the file with ReplaceFileW.
// A settings file that is a link stays a link when the run stores the next serial: the
// file it leads to, through a chain of links relative and absolute, is the one written.
TEST(Runner, SavingThroughALinkKeepsTheLink) {
  ZELMOR_SKIP_WITHOUT_LINKS();
  Runner r;
  r.tree.File("src/a.jpg");
  r.Settings("swDate1=0\r\nPartition=0\r\n", {"1src"});
  test::TempTree elsewhere;
  ASSERT_EQ(std::rename(r.config.Path("Zelmor.ini").c_str(), elsewhere.Path("real.ini").c_str()), 0);
  elsewhere.Link("step.ini", "real.ini");
  r.config.Link("Zelmor.ini", elsewhere.Path("step.ini"));
  const auto result = r.Run({"--prefix", "X", "--save"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(r.tree.Files("dest"), std::vector<std::string>{"X000000.jpg"});
  const auto links = r.config.Snapshot();
  EXPECT_EQ(links.at("Zelmor.ini"), "-> " + elsewhere.Path("step.ini"));
  EXPECT_EQ(elsewhere.Snapshot().at("step.ini"), "-> real.ini");
  EXPECT_EQ(r.Saved().nInit, 1);
  // No temporary file was left beside either.
  EXPECT_EQ(elsewhere.Snapshot().size(), 2u);
  for (const auto& [path, content] : links) EXPECT_EQ(path.rfind("Zelmor.ini.", 0), std::string::npos) << path;
}
#endif

TEST(Runner, OptionsAreForOneRunUnlessSaved) {
  Runner r;
  r.tree.File("src/a.jpg");
  r.tree.File("other/b.jpg");
  r.Settings("swDate1=0\r\nPartition=0\r\n", {"1src"});
  const std::string before = r.config.Read("Zelmor.ini");
  auto result = r.Run({"--folder", r.tree.Path("other"), "--prefix", "X"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(r.tree.Files("dest"), std::vector<std::string>{"X000000.jpg"});
  EXPECT_EQ(r.config.Read("Zelmor.ini"), before);
  // The serial shown is not taken for the one stored: the summary says how to store it.
  EXPECT_NE(result.out.find(", next serial 1\nnext serial not stored: --dest, --folder and the other options are for "
                            "this run only, and the settings file keeps its next serial; --save stores this run's\n"),
            std::string::npos)
      << result.out;
  r.tree.File("other/c.jpg");
  result = r.Run({"--folder", r.tree.Path("other"), "--prefix", "Y", "--json"});
  EXPECT_NE(result.out.find("\"nextSerial\":1,\"nextSerialStored\":false,\"nextSerialNotStored\":\"--dest, --folder"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(r.config.Read("Zelmor.ini"), before);
  result = r.Run({"--save", "--json"});
  EXPECT_EQ(r.tree.Files("dest"), (std::vector<std::string>{"IMG000000.jpg", "X000000.jpg", "Y000000.jpg"}));
  EXPECT_EQ(r.Saved().nInit, 1);
  EXPECT_NE(result.out.find("\"nextSerial\":1,\"nextSerialStored\":true,\"order\""), std::string::npos) << result.out;
}

// The run is interrupted as the user's Ctrl-C does: SIGINT on Linux, the console's control
// event on Windows.
TEST(Runner, InterruptLosesNothingAndStoresTheNextSerial) {
  Runner r;
  constexpr int kFolders = 40;
  constexpr int kFiles = 100;
  std::set<std::string> all;
  for (int d = 0; d < kFolders; ++d) {
    for (int f = 0; f < kFiles; ++f) {
      const std::string path = "src/d" + std::to_string(d) + "/f" + std::to_string(f) + ".jpg";
      r.tree.File(path);
      all.insert(path);
    }
  }
  r.Settings("swDate1=0\r\nPartition=100\r\nDelFolder=1\r\n", {"1src"});
  test::Process run({ZELMOR_RUN_PATH, "--settings", r.config.Path("Zelmor.ini"), "--json"});
  // Interrupt once the run is well under way.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!r.tree.Exists("dest/000001") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  run.Signal(SIGINT);
  const auto result = run.Wait();
  // A stopped run is never taken for a whole one: its own status, and its summary says so.
  EXPECT_EQ(result.exitCode, 3) << result.err;
  EXPECT_NE(result.out.find("\"stopped\":true"), std::string::npos) << result.out;

  std::multiset<std::string> contents;
  for (const auto& [path, content] : r.tree.Snapshot()) {
    if (path.back() != '/') contents.insert(content);
  }
  EXPECT_EQ(contents, std::multiset<std::string>(all.begin(), all.end()));
  const auto gathered = r.tree.Files("dest");
  ASSERT_FALSE(gathered.empty());
  EXPECT_LT(gathered.size(), all.size()) << "the run ended before the interrupt";
  for (std::size_t i = 0; i < gathered.size(); ++i) {
    char expected[64];
    std::snprintf(expected, sizeof expected, "%06zu/IMG%06zu.jpg", i / 100, i);
    EXPECT_EQ(gathered[i], expected);
  }
  EXPECT_EQ(r.Saved().nInit, static_cast<std::int32_t>(gathered.size()));
  // The files the stop kept the run from are counted: none is said to be handled or left.
  EXPECT_NE(result.out.find("\"notReached\":" + std::to_string(all.size() - gathered.size()) + ","), std::string::npos)
      << result.out;
}

// The settings file as a run of the fixture leaves it: the defaults, with `nInit`.
std::string SavedSettingsText(const Runner& r, int nInit) {
  return "[Parameter]\r\nMoveFile=1\r\nPartition=0\r\nNumbering=1\r\norder=6\r\nnInit=" + std::to_string(nInit) +
         "\r\nswDate0=0\r\nDate0=1024033\r\nswDate1=0\r\nDate1=1026463\r\nDelFolder=0\r\nExtMode=0\r\n[Strings]\r\nIMG\r\n"
         "jpg;jpeg;jpe;png;gif;bmp\r\n" + r.tree.Path("dest") + "\r\n[Folders]\r\n1" + r.tree.Path("src") + "\r\n";
}

#ifndef _WIN32
// Killed at the very moment its settings file's new text is renamed over the old one, the
// walk and the journal over: the next run names its files after the killed run's.
TEST(Runner, ARunKilledAsItStoresTheNextSerialIsNotNumberedAgain) {
  Runner r;
  r.tree.File("src/a.jpg");
  r.tree.File("src/b.jpg");
  r.Settings("swDate1=0\r\nPartition=0\r\n", {"1src"});
  // The settings file is the only file the run renames with rename(2); its moves use renameat2.
  const auto killed = test::RunProcess({"/usr/bin/strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=rename", "-e",
                                        "inject=rename:signal=KILL", ZELMOR_RUN_PATH, "--settings",
                                        r.config.Path("Zelmor.ini")});
  if (killed.exitCode != 128 + SIGKILL) GTEST_SKIP() << "strace cannot kill the run here: " << killed.err;
  ASSERT_EQ(r.tree.Files("dest"), (std::vector<std::string>{"IMG000000.jpg", "IMG000001.jpg"}));
  ASSERT_EQ(r.Saved().nInit, 0);
  std::vector<std::string> left = r.config.Files();
  ASSERT_EQ(left.size(), 3u);  // the settings file, the journal and the unfinished save
  EXPECT_EQ(left[1].rfind("Zelmor.ini.saving-", 0), 0u) << left[1];

  r.tree.File("src/c.jpg");
  const auto next = r.Run({});
  EXPECT_EQ(next.exitCode, 0) << next.err;
  EXPECT_NE(next.err.find("was stopped before its next serial was stored"), std::string::npos) << next.err;
  EXPECT_NE(next.err.find("the next serial goes on after that run's: 2"), std::string::npos) << next.err;
  EXPECT_EQ(r.tree.Files("dest"), (std::vector<std::string>{"IMG000000.jpg", "IMG000001.jpg", "IMG000002.jpg"}));
  // The file as it always was: no key it did not use before.
  EXPECT_EQ(r.config.Read("Zelmor.ini"), SavedSettingsText(r, 3));
  left = r.config.Files();
  ASSERT_EQ(left.size(), 3u);  // the settings file and the two journals
  EXPECT_EQ(left[0], "Zelmor.ini");
  // Nothing more is said at the run after.
  const auto after = r.Run({});
  EXPECT_EQ(after.err, "") << after.err;
  EXPECT_EQ(r.config.Read("Zelmor.ini"), SavedSettingsText(r, 3));
}
#endif

// Two programs storing their next serials in one settings file at once: the second reads
// what the first stored, under the file's lock, and its serials go on after the first's;
// it never stores its own over them. Here the test holds the lock while the run ends, and
// stores another's serial meanwhile, as a second run or window would.
TEST(Runner, ASerialStoredByAnotherRunMeanwhileIsGoneOnFrom) {
  for (const bool other : {false, true}) {
    SCOPED_TRACE(other ? "another run stored 100 meanwhile" : "nobody else stored");
    Runner r;
    for (const char* name : {"src/a.jpg", "src/b.jpg", "src/c.jpg"}) r.tree.File(name);
    const std::string parameters = "swDate1=0\r\nPartition=0\r\nExtMode=1\r\n";
    r.Settings(parameters, {"1src"});
    auto lock = std::make_unique<platform::FileLock>();
    ASSERT_EQ(lock->Take(r.config.Path("Zelmor.ini")), 0);
    test::Process run({ZELMOR_RUN_PATH, "--settings", r.config.Path("Zelmor.ini")});
    // The run ends its journal, then stores its serial.
    bool ended = false;
    for (int waited = 0; !ended && waited < 6000; ++waited) {
      std::vector<std::string> names;
      platform::ListNames(r.config.Path("Zelmor.journal"), names);
      for (const std::string& name : names) {
        ended = ended || ReadJournalStatus(r.config.Path("Zelmor.journal/" + name)).ended;
      }
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(ended);
    if (other) r.Settings(parameters + "nInit=100\r\n", {"1src"});
    lock.reset();
    const test::ProcessResult result = run.Wait();
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(r.Saved().nInit, other ? 103 : 3);
    EXPECT_EQ(result.err.find("another run stored its next serial") != std::string::npos, other) << result.err;
    EXPECT_EQ(r.tree.Files("dest"), (std::vector<std::string>{"IMG000000.jpg", "IMG000001.jpg", "IMG000002.jpg"}));
  }
}

// Each run marks its journal once its next serial is stored; a run killed between the two
// has stored it, and the next run leaves it. Saves that were stopped leave temporaries
// that the next run removes, and nothing else.
TEST(Runner, AStoredSerialStaysAndUnfinishedSavesGo) {
  Runner r;
  r.tree.File("src/a.jpg");
  r.Settings("swDate1=0\r\nPartition=0\r\n", {"1src"});
  ASSERT_EQ(r.Run({}).exitCode, 0);
  ASSERT_EQ(r.Saved().nInit, 1);
  const std::vector<std::string> journals = r.config.Files("Zelmor.journal");
  ASSERT_EQ(journals.size(), 1u);
  const std::string journal = "Zelmor.journal/" + journals[0];
  std::string text = r.config.Read(journal);
  const auto mark = text.find("\nserialstored\t");
  ASSERT_NE(mark, std::string::npos) << text;
  text.resize(mark + 1);
  r.config.File(journal, text);
  const std::vector<std::string> others = {"Zelmor.ini.backup", "Zelmor.ini.saving-.tmp", "Zelmor.ini.saving-x.tmp.txt",
                                           "Zelmor.ini.saving-a b.tmp", "other.ini.saving-AbC123.tmp"};
  for (const std::string& name : others) r.config.File(name, "the user's");
  r.config.File("Zelmor.ini.saving-AbC123.tmp", "[Parameter]\r\nnInit=1\r\n");
  r.config.File("Zelmor.ini.saving-2-0.tmp", "[Parameter]\r\nnInit=1\r\n");

  r.tree.File("src/b.jpg");
  const auto next = r.Run({});
  EXPECT_EQ(next.exitCode, 0) << next.err;
  EXPECT_EQ(next.err, "");
  EXPECT_EQ(r.tree.Files("dest"), (std::vector<std::string>{"IMG000000.jpg", "IMG000001.jpg"}));
  EXPECT_EQ(r.config.Read("Zelmor.ini"), SavedSettingsText(r, 2));
  EXPECT_NE(r.config.Read(journal).find("\nserialstored\t"), std::string::npos);
  for (const std::string& name : others) EXPECT_EQ(r.config.Read(name), "the user's") << name;
  EXPECT_FALSE(r.config.Exists("Zelmor.ini.saving-AbC123.tmp"));
  EXPECT_FALSE(r.config.Exists("Zelmor.ini.saving-2-0.tmp"));
}

}  // namespace
}  // namespace zelmor
