#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "filesystems/Mounts.h"
#include "support/Process.h"
#include "support/TempTree.h"

// Every mode of the runner on every file system a photo may live on, made here: sources
// and destination on it, gathered into it from ext4, and out of it onto ext4. The tree
// has a name taken in the destination, a name that two folders share, two names that
// differ only in case, and a name that FAT, exFAT and NTFS refuse. Nothing may be lost or
// replaced, every file is at its source or whole under a final name, and an undo puts
// the tree back.

namespace zelmor {
namespace {

namespace stdfs = std::filesystem;
using test::FileSystemKind;
using test::Mount;
using Tree = std::map<std::string, std::string>;

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// What a file holds, short enough for a failure's message: its size and a hash of its
// bytes. The photos differ from each other in both.
std::string Fingerprint(const std::string& content) {
  return std::to_string(content.size()) + " bytes #" + std::to_string(std::hash<std::string>{}(content));
}

// Relative path -> fingerprint of every file below `root`; folders with a trailing "/".
Tree Snapshot(const std::string& root) {
  Tree tree;
  for (const auto& e : stdfs::recursive_directory_iterator(root)) {
    const std::string rel = stdfs::relative(e.path(), root).string();
    tree[e.is_directory() ? rel + "/" : rel] = e.is_regular_file() ? Fingerprint(Read(e.path().string())) : std::string();
  }
  return tree;
}

std::vector<std::string> Contents(const Tree& tree) {
  std::vector<std::string> out;
  for (const auto& [path, content] : tree) {
    if (path.back() != '/') out.push_back(content);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Writes a file, unless the file system refuses its name: then false.
bool Write(const std::string& path, const std::string& content) {
  stdfs::create_directories(stdfs::path(path).parent_path());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool ok = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
  ::close(fd);
  return ok;
}

// Whether the folder of `path` lists its very name: smbnetfs takes the part of a name
// after a "?" for a query of the share's address, and makes the file under the part
// before it.
bool Listed(const std::string& path) {
  const stdfs::path p(path);
  for (const auto& e : stdfs::directory_iterator(p.parent_path())) {
    if (e.path().filename() == p.filename()) return true;
  }
  return false;
}

bool RefusesWindowsNames(FileSystemKind kind) {
  return kind == FileSystemKind::ExFat || kind == FileSystemKind::Fat32 || kind == FileSystemKind::Ntfs;
}

constexpr const char* kRefusedName = "e/what?.jpg";
constexpr int kEmptyPhotos = 5;
constexpr const char* kUsersOwn = "the user's own photo, saved before the run";

std::vector<std::string> SamplePhotos() {
  std::vector<std::string> photos;
  for (const auto& e : stdfs::directory_iterator(std::string(ZELMOR_PHOTOS) + "/exif-org")) {
    photos.push_back(e.path().string());
  }
  std::sort(photos.begin(), photos.end());
  return photos;
}

// Makes the sources below `src`; returns whether the refused name could be made there.
bool MakeSources(const std::string& src) {
  const std::vector<std::string> photos = SamplePhotos();
  const std::vector<std::string> names = {"a/x.jpg", "b/x.jpg", "c/IMG.JPG", "d/img.jpg", kRefusedName,
                                          "f/1.jpg", "f/2.jpg", "f/sub/3.jpg"};
  bool refused = false;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const bool made = Write(src + "/" + names[i], Read(photos.at(i)));
    if (names[i] == kRefusedName) {
      refused = made && Listed(src + "/" + names[i]);
      // Made under another name, it is a photo of another name.
      if (made && !refused) stdfs::remove(src + "/" + names[i]);
    } else {
      EXPECT_TRUE(made) << names[i];
    }
  }
  // Empty photos beside a full one, made just before the run: where the destination
  // reserves names, each is renamed over an empty reservation of about its own time.
  for (int i = 1; i <= kEmptyPhotos; ++i) EXPECT_TRUE(Write(src + "/g/empty" + std::to_string(i) + ".jpg", ""));
  EXPECT_TRUE(Write(src + "/g/full.jpg", Read(photos.at(names.size()))));
  return refused;
}

struct Mode {
  const char* what;
  int extMode;
};
constexpr Mode kModes[] = {{"move", 0}, {"copy", 1}, {"copy then delete", 2}};

enum class Placing { On, Into, OutOf };

void GatherEverywhere(FileSystemKind kind) {
  if (const std::string why = Mount::Unavailable(kind); !why.empty()) GTEST_SKIP() << why;
  if (const std::string why = Mount::Unavailable(FileSystemKind::Ext4); !why.empty()) GTEST_SKIP() << why;
  test::TempTree work;
  work.Folder("it");
  work.Folder("ext4");
  Mount it(kind, work.Path("it"));
  ASSERT_TRUE(it.Error().empty()) << it.Error();
  Mount ext4(FileSystemKind::Ext4, work.Path("ext4"));
  ASSERT_TRUE(ext4.Error().empty()) << ext4.Error();
  int n = 0;
  for (const Placing placing : {Placing::On, Placing::Into, Placing::OutOf}) {
    for (const Mode& mode : kModes) {
      const char* where = placing == Placing::On ? "on it" : placing == Placing::Into ? "into it from ext4" : "out of it onto ext4";
      SCOPED_TRACE(std::string(test::KindName(kind)) + ", " + mode.what + ", " + where);
      const std::string name = "run" + std::to_string(n++);
      const std::string src = (placing == Placing::Into ? ext4.Path() : it.Path()) + "/" + name + "/src";
      const std::string dest = (placing == Placing::OutOf ? ext4.Path() : it.Path()) + "/" + name + "/dest";
      const FileSystemKind destKind = placing == Placing::OutOf ? FileSystemKind::Ext4 : kind;
      const bool refusedMade = MakeSources(src);
      ASSERT_TRUE(Write(dest + "/x.jpg", kUsersOwn));
      const Tree srcBefore = Snapshot(src);
      const Tree destBefore = Snapshot(dest);
      const bool refuses = refusedMade && RefusesWindowsNames(destKind);

      work.File("config/" + name + "/Zelmor.ini",
                "[Parameter]\r\nMoveFile=1\r\nPartition=0\r\nNumbering=0\r\nswDate0=0\r\nswDate1=0\r\nDelFolder=0\r\n"
                "ExtMode=" + std::to_string(mode.extMode) + "\r\n[Strings]\r\nIMG\r\njpg\r\n" + dest +
                "\r\n[Folders]\r\n1" + src + "\r\n");
      const std::string settings = work.Path("config/" + name + "/Zelmor.ini");
      const test::ProcessResult run = test::RunProcess({ZELMOR_RUN_PATH, "--settings", settings});
      EXPECT_EQ(run.exitCode, refuses ? 1 : 0) << run.out << run.err;
      if (refuses) {
        EXPECT_NE((run.out + run.err).find("does not accept this name"), std::string::npos) << run.out << run.err;
      }

      // Every source is at its place, untouched, or whole in the destination, and the
      // user's file is as it was.
      const Tree srcAfter = Snapshot(src);
      const Tree destAfter = Snapshot(dest);
      EXPECT_EQ(destAfter.at("x.jpg"), Fingerprint(kUsersOwn));
      Tree gathered = srcBefore;
      Tree stays;
      if (refuses) {
        stays[kRefusedName] = gathered.at(kRefusedName);
        gathered.erase(kRefusedName);
      }
      if (mode.extMode == 1) {
        EXPECT_EQ(srcAfter, srcBefore);
      } else {
        Tree filesLeft;
        for (const auto& [path, content] : srcAfter) {
          if (path.back() != '/') filesLeft[path] = content;
        }
        EXPECT_EQ(filesLeft, stays);
      }
      std::vector<std::string> expected = Contents(gathered);
      expected.push_back(Fingerprint(kUsersOwn));
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(Contents(destAfter), expected);
      // Names that differ only in case are two files on every file system (the contents
      // above count them), and no temporary or reservation is left: the empty files are
      // the empty photos alone.
      int empty = 0;
      for (const auto& [path, content] : destAfter) {
        if (content == Fingerprint("")) ++empty;
        EXPECT_NE(path.rfind(".zelmor-", 0), 0u) << "a temporary is left: " << path;
      }
      EXPECT_EQ(empty, kEmptyPhotos) << "empty files in the destination";

      const test::ProcessResult undo =
          test::RunProcess({ZELMOR_RUN_PATH, "--settings", settings, "--undo", "--json"});
      EXPECT_EQ(undo.exitCode, 0) << undo.out << undo.err;
      EXPECT_NE(undo.out.find("\"temporariesRemoved\":0,"), std::string::npos) << undo.out;
      EXPECT_EQ(Snapshot(src), srcBefore);
      EXPECT_EQ(Snapshot(dest), destBefore);
    }
  }
}

// Lines of the newest journal below `folder` that begin with `kind` and a tab.
int JournalRecords(const std::string& folder, const std::string& kind) {
  int count = 0;
  for (const auto& e : stdfs::directory_iterator(folder)) {
    const std::string text = Read(e.path().string());
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = std::min(text.find('\n', at), text.size());
      if (text.compare(at, kind.size() + 1, kind + "\t") == 0) ++count;
      at = end + 1;
    }
  }
  return count;
}

// A photo with two sidecars and two RAWs whose names differ only in case: gathered whole
// on a file system that tells them apart and on one that takes them for one name, each
// file moved once, under names that cannot be one file anywhere.
void CompanionsWhoseNamesDifferInCase(FileSystemKind kind) {
  if (const std::string why = Mount::Unavailable(kind); !why.empty()) GTEST_SKIP() << why;
  test::TempTree work;
  work.Folder("it");
  Mount it(kind, work.Path("it"));
  ASSERT_TRUE(it.Error().empty()) << it.Error();
  const std::vector<std::string> photos = SamplePhotos();
  const std::string src = work.Path("card");
  const std::string dest = it.Path() + "/dest";
  const std::map<std::string, std::string> card = {{"IMG_1.JPG", Read(photos.at(0))},
                                                   {"IMG_1.CR2", Read(photos.at(1))},
                                                   {"img_1.cr2", Read(photos.at(2))},
                                                   {"IMG_1.XMP", "<x:xmpmeta>one</x:xmpmeta>"},
                                                   {"IMG_1.xmp", "<x:xmpmeta>two</x:xmpmeta>"}};
  for (const auto& [name, content] : card) ASSERT_TRUE(Write(src + "/" + name, content));
  stdfs::create_directories(dest);
  std::map<std::string, stdfs::file_time_type> times;
  for (const auto& [name, content] : card) times[name] = stdfs::last_write_time(src + "/" + name);
  work.File("config/Zelmor.ini", "[Parameter]\r\nMoveFile=1\r\nPartition=0\r\nswDate1=0\r\nExtMode=0\r\n"
                                 "[Strings]\r\nIMG\r\njpg\r\n" + dest + "\r\n[Folders]\r\n1" + src + "\r\n");
  const std::string settings = work.Path("config/Zelmor.ini");
  const test::ProcessResult run = test::RunProcess({ZELMOR_RUN_PATH, "--settings", settings, "--companions"});
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("companions on: 4 went with their photos"), std::string::npos) << run.out;
  const Tree gathered = Snapshot(dest);
  EXPECT_EQ(gathered, (Tree{{"IMG000000.JPG", Fingerprint(card.at("IMG_1.JPG"))},
                            {"IMG000000.CR2", Fingerprint(card.at("IMG_1.CR2"))},
                            {"IMG000000[0].cr2", Fingerprint(card.at("img_1.cr2"))},
                            {"IMG000000.XMP", Fingerprint(card.at("IMG_1.XMP"))},
                            {"IMG000000[0].xmp", Fingerprint(card.at("IMG_1.xmp"))}}));
  // Each file went once, straight to its name, and kept its time; nothing was tried and
  // moved back.
  EXPECT_EQ(JournalRecords(work.Path("config/Zelmor.journal"), "move"), 5);
  for (const auto& [from, to] : std::map<std::string, std::string>{{"IMG_1.JPG", "IMG000000.JPG"},
                                                                    {"img_1.cr2", "IMG000000[0].cr2"}}) {
    const auto kept = stdfs::last_write_time(dest + "/" + to);
    EXPECT_LE(std::chrono::abs(kept - times.at(from)), std::chrono::seconds(2)) << to;
  }
  const test::ProcessResult undo = test::RunProcess({ZELMOR_RUN_PATH, "--settings", settings, "--undo"});
  EXPECT_EQ(undo.exitCode, 0) << undo.out << undo.err;
  Tree back;
  for (const auto& [name, content] : card) back[name] = Fingerprint(content);
  EXPECT_EQ(Snapshot(src), back);
}

TEST(FileSystems, CompanionsWhoseNamesDifferInCaseOnExt4) { CompanionsWhoseNamesDifferInCase(FileSystemKind::Ext4); }
TEST(FileSystems, CompanionsWhoseNamesDifferInCaseOnExFat) { CompanionsWhoseNamesDifferInCase(FileSystemKind::ExFat); }

// Photos whose times FAT and exFAT cannot keep (before 1980, after 2107), gathered into
// such a file system from ext4 in every mode: the destination shows other times (fusefat
// at once, exfat-fuse once it reads its disk again), and the undo, after a remount, still
// knows the run's files by the times as the destination keeps them and puts the tree back.
void TimesTheDestinationCannotKeep(FileSystemKind kind) {
  if (const std::string why = Mount::Unavailable(kind); !why.empty()) GTEST_SKIP() << why;
  if (const std::string why = Mount::Unavailable(FileSystemKind::Ext4); !why.empty()) GTEST_SKIP() << why;
  test::TempTree work;
  work.Folder("it");
  work.Folder("ext4");
  Mount it(kind, work.Path("it"));
  ASSERT_TRUE(it.Error().empty()) << it.Error();
  Mount ext4(FileSystemKind::Ext4, work.Path("ext4"));
  ASSERT_TRUE(ext4.Error().empty()) << ext4.Error();
  const std::vector<std::string> photos = SamplePhotos();
  const struct {
    const char* name;
    std::int64_t time;
  } files[] = {{"a/1970.jpg", 100 * 86400}, {"a/1979.jpg", 315532800 - 3600}, {"a/2200.jpg", 7258118400 + 40 * 86400},
               {"a/2108.jpg", 4354819200 + 86400}, {"a/2023.jpg", 1700000001}};
  int n = 0;
  for (const Mode& mode : kModes) {
    SCOPED_TRACE(std::string(test::KindName(kind)) + ", " + mode.what);
    const std::string name = "run" + std::to_string(n++);
    const std::string src = ext4.Path() + "/" + name + "/src";
    const std::string dest = it.Path() + "/" + name + "/dest";
    for (std::size_t i = 0; i < std::size(files); ++i) {
      ASSERT_TRUE(Write(src + "/" + files[i].name, Read(photos.at(i))));
      const struct timespec times[2] = {{files[i].time, 0}, {files[i].time, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, (src + "/" + files[i].name).c_str(), times, 0), 0);
    }
    stdfs::create_directories(dest);
    const Tree srcBefore = Snapshot(src);
    work.File("config/" + name + "/Zelmor.ini",
              "[Parameter]\r\nMoveFile=1\r\nPartition=0\r\nswDate0=0\r\nswDate1=0\r\nDelFolder=0\r\n"
              "ExtMode=" + std::to_string(mode.extMode) + "\r\n[Strings]\r\nIMG\r\njpg\r\n" + dest +
              "\r\n[Folders]\r\n1" + src + "\r\n");
    const std::string settings = work.Path("config/" + name + "/Zelmor.ini");
    const test::ProcessResult run = test::RunProcess({ZELMOR_RUN_PATH, "--settings", settings});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    ASSERT_TRUE(it.Remount()) << it.Error();
    const test::ProcessResult undo = test::RunProcess({ZELMOR_RUN_PATH, "--settings", settings, "--undo"});
    EXPECT_EQ(undo.exitCode, 0) << undo.out << undo.err;
    EXPECT_EQ(Snapshot(src), srcBefore);
    EXPECT_EQ(Snapshot(dest), Tree{});
  }
}

TEST(FileSystems, ExFatTimesOutsideWhatItKeeps) { TimesTheDestinationCannotKeep(FileSystemKind::ExFat); }
TEST(FileSystems, Fat32TimesOutsideWhatItKeeps) { TimesTheDestinationCannotKeep(FileSystemKind::Fat32); }

TEST(FileSystems, Ext4) { GatherEverywhere(FileSystemKind::Ext4); }
TEST(FileSystems, Xfs) { GatherEverywhere(FileSystemKind::Xfs); }
TEST(FileSystems, Btrfs) { GatherEverywhere(FileSystemKind::Btrfs); }
TEST(FileSystems, Tmpfs) { GatherEverywhere(FileSystemKind::Tmpfs); }
TEST(FileSystems, Overlayfs) { GatherEverywhere(FileSystemKind::Overlay); }
TEST(FileSystems, ExFatThroughFuse) { GatherEverywhere(FileSystemKind::ExFat); }
TEST(FileSystems, Fat32ThroughFuse) { GatherEverywhere(FileSystemKind::Fat32); }
TEST(FileSystems, NtfsThroughNtfs3g) { GatherEverywhere(FileSystemKind::Ntfs); }
TEST(FileSystems, Sshfs) { GatherEverywhere(FileSystemKind::Sshfs); }
TEST(FileSystems, SshfsWithoutHardLinks) { GatherEverywhere(FileSystemKind::SshfsWithoutLinks); }
TEST(FileSystems, SambaShareThroughSmbnetfs) { GatherEverywhere(FileSystemKind::Samba); }

}  // namespace
}  // namespace zelmor
