// Power cuts at seeded moments of runs on a file system that forgets every write not made
// durable (tests/crashfs). A run is cut at the n-th request that file system sees, n drawn
// over the whole run; then every original is whole at its source or under a final name in
// the destination, nothing under a final name is torn, the settings file is the old or the
// new one whole, the journal reads, and its undo makes nothing worse.
//
// ZELMOR_CRASH_POINTS sets the number of power cuts per mode (100 by default) and
// ZELMOR_CRASH_SEED the seed of the first (1 by default); a failing point names its seed:
// ZELMOR_CRASH_SEED=<seed> ZELMOR_CRASH_POINTS=1 runs it alone.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "cli/Runner.h"
#include "engine/fs/FileSystem.h"
#include "engine/fs/PosixFileSystem.h"
#include "engine/journal/Journal.h"
#include "engine/journal/RunJournals.h"
#include "engine/journal/UndoJournal.h"
#include "support/CrashMount.h"
#include "support/Process.h"
#include "support/TempTree.h"

namespace zelmor {
namespace {

namespace stdfs = std::filesystem;
using test::CrashMount;
using test::Process;
using test::ProcessResult;
using test::TempTree;

// In one read: a byte at a time would cost the suite seconds under the sanitizers.
std::string ReadAll(const std::string& path) {
  std::string data;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return data;
  struct stat st {};
  if (::fstat(fd, &st) == 0) {
    data.resize(static_cast<std::size_t>(st.st_size));
    std::size_t at = 0;
    while (at < data.size()) {
      const ssize_t n = ::read(fd, data.data() + at, data.size() - at);
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    data.resize(at);
  }
  ::close(fd);
  return data;
}

// Writes through the mount, made durable or not.
void WriteThrough(const std::string& path, const std::string& data, bool durable) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(::write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
  if (durable) {
    ASSERT_EQ(::fsync(fd), 0);
  }
  ::close(fd);
}

// Ends a run that has no reason to hang; one that does anyway is killed and fails.
ProcessResult Finish(Process& run) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (run.Running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (run.Running()) {
    ADD_FAILURE() << "a run did not end";
    run.Signal(SIGKILL);
  }
  return run.Wait();
}

TEST(CrashFs, ForgetsWhatWasNotMadeDurable) {
  if (const std::string why = CrashMount::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  TempTree t;
  t.File("disk/kept", "old and durable");
  t.Folder("mnt");
  const std::string mnt = t.Path("mnt");
  {
    CrashMount m(t.Path("disk"), mnt, {});
    if (!m.Mounted()) GTEST_SKIP() << m.Error();
    WriteThrough(mnt + "/durable", "made durable", true);
    WriteThrough(mnt + "/volatile", "never made durable", false);
    WriteThrough(mnt + "/kept", "new, never made durable", false);
    ASSERT_EQ(::rename((mnt + "/volatile").c_str(), (mnt + "/renamed").c_str()), 0);
    // syncfs and sync never reach a FUSE server: they make nothing durable.
    WriteThrough(mnt + "/after-syncfs", "synced with syncfs only", false);
    const int root = ::open(mnt.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(root, 0);
    EXPECT_EQ(::syncfs(root), 0);
    ::close(root);
    // Until the power goes, readers see what was written.
    EXPECT_EQ(ReadAll(mnt + "/renamed"), "never made durable");
    EXPECT_EQ(ReadAll(mnt + "/kept"), "new, never made durable");
    // A copy in this file system has no unnamed file to start from; renames without
    // replacing work, or fail as asked.
    const int unnamed = ::open(mnt.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    std::printf("O_TMPFILE on the crash file system: %s\n", unnamed >= 0 ? "works" : std::strerror(errno));
    if (unnamed >= 0) ::close(unnamed);
    EXPECT_EQ(::renameat2(AT_FDCWD, (mnt + "/durable").c_str(), AT_FDCWD, (mnt + "/kept").c_str(), RENAME_NOREPLACE), -1);
    EXPECT_EQ(errno, EEXIST);
    m.Crash();
    EXPECT_EQ(m.Report(), "");
  }
  EXPECT_EQ(t.Read("disk/durable"), "made durable");
  EXPECT_FALSE(t.Exists("disk/volatile"));
  EXPECT_EQ(t.Read("disk/renamed"), "") << "the name stays, its data is gone";
  EXPECT_EQ(t.Read("disk/kept"), "old and durable");
  EXPECT_EQ(t.Read("disk/after-syncfs"), "");
}

TEST(CrashFs, CleanUnmountKeepsEverythingAndACrashPointStopsTheRequest) {
  if (const std::string why = CrashMount::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  TempTree t;
  t.Folder("disk");
  t.Folder("mnt");
  const std::string mnt = t.Path("mnt");
  {
    CrashMount m(t.Path("disk"), mnt, {0, true});
    if (!m.Mounted()) GTEST_SKIP() << m.Error();
    WriteThrough(mnt + "/a", "written", false);
    WriteThrough(mnt + "/b", "other", false);
    EXPECT_EQ(::renameat2(AT_FDCWD, (mnt + "/a").c_str(), AT_FDCWD, (mnt + "/c").c_str(), RENAME_NOREPLACE), -1);
    EXPECT_EQ(errno, EINVAL) << "rename flags are refused when asked";
    ASSERT_TRUE(m.Unmount());
    EXPECT_EQ(m.Report().rfind("operations ", 0), 0u) << m.Report();
  }
  EXPECT_EQ(t.Read("disk/a"), "written");
  EXPECT_EQ(t.Read("disk/b"), "other");
  // The third request of a writer hangs it until the power goes; it never happened.
  {
    std::optional<Process> writer;
    CrashMount m(t.Path("disk"), mnt, {3, false});
    ASSERT_TRUE(m.Mounted()) << m.Error();
    writer.emplace(std::vector<std::string>{"/bin/sh", "-c", "echo new > " + mnt + "/a; echo more > " + mnt + "/d"});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!m.Crashed() && writer->Running() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(m.Crashed()) << m.Report();
    EXPECT_TRUE(writer->Running()) << "the writer waits for the request the power cut stopped";
    writer->Signal(SIGKILL);
    m.Crash();
    writer->Wait();
  }
  EXPECT_EQ(t.Read("disk/a"), "written");
  EXPECT_FALSE(t.Exists("disk/d"));
}

// ---- Runs cut by a power failure ----

enum class Place { Disk, Shm };

struct Mode {
  const char* name;
  const char* parameters;  // [Parameter] lines of the settings file
  Place source;
  Place destination;
  bool verify;
  bool inPlace;  // renaming where the files lie
  bool sourcesStay;  // copying
};

std::ostream& operator<<(std::ostream& out, const Mode& m) { return out << m.name; }

const Mode kModes[] = {
    {"MoveFromShm", "MoveFile=1\r\nExtMode=0\r\n", Place::Shm, Place::Disk, false, false, false},
    {"MoveToShm", "MoveFile=1\r\nExtMode=0\r\n", Place::Disk, Place::Shm, false, false, false},
    {"Copy", "MoveFile=1\r\nExtMode=1\r\n", Place::Disk, Place::Disk, false, false, true},
    {"CopyThenDelete", "MoveFile=1\r\nExtMode=2\r\n", Place::Disk, Place::Disk, false, false, false},
    {"CopyThenDeleteVerified", "MoveFile=1\r\nExtMode=2\r\n", Place::Disk, Place::Disk, true, false, false},
    {"RenameInPlace", "MoveFile=0\r\nExtMode=0\r\n", Place::Disk, Place::Disk, false, true, false},
};

long EnvNumber(const char* name, long fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  return std::strtol(text, nullptr, 10);
}

std::uint64_t Mix(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15ull;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

// Files under their final names below `folder` (hidden names are a copy's temporary
// file), by path relative to it.
std::map<std::string, std::string> FinalFiles(const std::string& folder) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  for (auto it = stdfs::recursive_directory_iterator(folder, ec); !ec && it != stdfs::recursive_directory_iterator();
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name[0] == '.') continue;
    if (it->is_regular_file()) files[stdfs::relative(it->path(), folder).string()] = ReadAll(it->path().string());
  }
  return files;
}

// ---- Runs onto a FUSE file system that receives data only when it is made durable ----

// Where a run gathers onto the crash file system, and how: copies written ahead, copies
// deleting their sources, and moves from another file system, which copy one by one.
struct OntoFuse {
  const char* what;
  const char* parameters;
  bool sourcesStay;
};
const OntoFuse kOntoFuse[] = {
    {"copy", "ExtMode=1\r\n", true},
    {"copy then delete", "ExtMode=2\r\n", false},
    {"move from another file system", "ExtMode=0\r\n", false},
};

std::string OntoFuseSettings(const TempTree& t, const std::string& dest, const char* parameters) {
  return "[Parameter]\r\nMoveFile=1\r\nswDate1=0\r\nPartition=0\r\n" + std::string(parameters) +
         "[Strings]\r\nIMG\r\njpg\r\n" + dest + "\r\n[Folders]\r\n1" + t.Path("src") + "\r\n";
}

// Such a server stamps a file with the moment its data arrives, at the flush: a copy whose
// times were set before would carry the moment of the run, and its undo would take it for
// changed since. The copies keep their sources' modification times, and the undo of a copy
// run deletes them.
TEST(OntoFuse, CopiesKeepTheirSourcesModificationTimes) {
  if (const std::string why = CrashMount::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  for (const OntoFuse& c : kOntoFuse) {
    SCOPED_TRACE(c.what);
    TempTree t;
    t.Folder("disk/dest");
    t.Folder("mnt");
    constexpr std::time_t kTaken = 1'000'000'000;  // 2001-09-09
    for (const char* f : {"src/a.jpg", "src/b.jpg", "src/c.jpg"}) {
      t.File(f, std::string(100000, f[4]));
      t.SetModified(f, kTaken);
    }
    const std::string mnt = t.Path("mnt");
    CrashMount m(t.Path("disk"), mnt, {});
    if (!m.Mounted()) GTEST_SKIP() << m.Error();
    t.File("config/Zelmor.ini", OntoFuseSettings(t, mnt + "/dest", c.parameters));
    Process run({ZELMOR_RUN_PATH, "--settings", t.Path("config/Zelmor.ini")});
    const ProcessResult result = Finish(run);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::vector<std::string> gathered = {"IMG000000.jpg", "IMG000001.jpg", "IMG000002.jpg"};
    ASSERT_EQ(FinalFiles(mnt + "/dest").size(), gathered.size());
    for (const std::string& name : gathered) {
      struct stat st {};
      ASSERT_EQ(::stat((mnt + "/dest/" + name).c_str(), &st), 0) << name;
      EXPECT_EQ(st.st_mtim.tv_sec, kTaken) << name;
    }
    EXPECT_EQ(t.Files("src").size(), c.sourcesStay ? 3u : 0u);
    if (c.sourcesStay) {
      const ProcessResult undo = test::RunProcess({ZELMOR_RUN_PATH, "--settings", t.Path("config/Zelmor.ini"), "--undo"});
      EXPECT_EQ(undo.exitCode, 0) << undo.err;
      EXPECT_NE(undo.out.find("copies deleted 3,"), std::string::npos) << undo.out;
      EXPECT_TRUE(FinalFiles(mnt + "/dest").empty());
    }
    ASSERT_TRUE(m.Unmount());
  }
}

// A file system without unnamed files gives each copy a hidden temporary name. With the
// first hundred names this process would use taken (what a killed run left, say), the
// copy that cannot get one fails for that reason: its own name is not taken, so no other
// name is tried for it, and the run ends by itself.
TEST(OntoFuse, HiddenNamesAllTakenFailTheCopyAndTheRunEnds) {
  if (const std::string why = CrashMount::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  for (const OntoFuse& c : kOntoFuse) {
    SCOPED_TRACE(c.what);
    TempTree t;
    t.Folder("disk/dest");
    t.Folder("mnt");
    for (const char* f : {"src/a.jpg", "src/b.jpg", "src/c.jpg"}) t.File(f);
    const std::string mnt = t.Path("mnt");
    CrashMount m(t.Path("disk"), mnt, {});
    if (!m.Mounted()) GTEST_SKIP() << m.Error();
    t.File("config/Zelmor.ini", OntoFuseSettings(t, mnt + "/dest", c.parameters));
    const std::string dest = mnt + "/dest";
    // Made in the child before the runner starts, under the number it will run as.
    Process run({ZELMOR_RUN_PATH, "--settings", t.Path("config/Zelmor.ini")}, {}, [dest] {
      for (unsigned n = 0; n < 100; ++n) {
        const std::string name = dest + "/" + fs::TemporaryName(static_cast<std::uint64_t>(::getpid()), n);
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) ::close(fd);
      }
    });
    const ProcessResult result = Finish(run);
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_NE(result.err.find("no free hidden name for the copy"), std::string::npos) << result.err;
    // Every file is at its source or gathered under its own serial name; none was given a
    // suffix, and no copy was left under a hidden name.
    std::size_t hidden = 0;
    for (const auto& [path, content] : t.Snapshot("disk/dest")) {
      if (path[0] == '.') {
        ++hidden;
        continue;
      }
      EXPECT_EQ(path.find('['), std::string::npos) << path;
    }
    EXPECT_EQ(hidden, 100u);
    std::set<std::string> everywhere;
    for (const auto& [path, content] : t.Snapshot("src")) everywhere.insert(content);
    for (const auto& [path, content] : FinalFiles(dest)) everywhere.insert(content);
    EXPECT_EQ(everywhere, (std::set<std::string>{"src/a.jpg", "src/b.jpg", "src/c.jpg"}));
    ASSERT_TRUE(m.Unmount());
  }
}

class PowerCut : public ::testing::TestWithParam<Mode> {
 protected:
  void SetUp() override {
    if (const std::string why = CrashMount::Unavailable(); !why.empty()) GTEST_SKIP() << why;
    disk_ = root_.Path("disk");
    mnt_ = root_.Path("mnt");
    root_.Folder("disk");
    root_.Folder("mnt");
    const Mode& mode = GetParam();
    if (mode.source == Place::Shm || mode.destination == Place::Shm) {
      if (::access("/dev/shm", W_OK) != 0) GTEST_SKIP() << "no /dev/shm";
      shm_.emplace("/dev/shm");
    }
    sourceSeen_ = Seen(mode.source) + "/src";
    sourceDisk_ = OnDisk(mode.source) + "/src";
    destSeen_ = Seen(mode.destination) + "/dest";
    destDisk_ = OnDisk(mode.destination) + "/dest";
    if (mode.inPlace) {
      destSeen_ = sourceSeen_;
      destDisk_ = sourceDisk_;
    }
    settingsSeen_ = mnt_ + "/cfg/Zelmor.ini";
    oldSettings_ = "[Parameter]\r\nswDate1=0\r\nPartition=2\r\nDelFolder=1\r\n" + std::string(mode.parameters) +
                   "[Strings]\r\nIMG\r\njpg\r\n" + destSeen_ + "\r\n[Folders]\r\n1" + sourceSeen_ + "\r\n";
    // Photos with contents of their own, so that no part of one is a whole other; one
    // spans several write requests.
    const std::size_t sizes[] = {3000, 70000, 300000, 1};
    std::uint32_t x = 4711;
    for (int i = 0; i < 4; ++i) {
      std::string content = "photo " + std::to_string(i) + ":";
      while (content.size() < sizes[i]) {
        x = x * 1664525u + 1013904223u;
        content += static_cast<char>('a' + (x >> 24) % 26);
      }
      photos_.push_back({std::string(i < 2 ? "a" : "b/c") + "/p" + std::to_string(i) + ".jpg", content});
    }
  }

  std::string Seen(Place p) const { return p == Place::Shm ? shm_->root() : mnt_; }
  std::string OnDisk(Place p) const { return p == Place::Shm ? shm_->root() : disk_; }

  // The disk as it was before the run: the photos, an empty destination and the settings.
  void Reset() {
    for (const std::string& folder : {disk_, shm_ ? shm_->root() : std::string()}) {
      if (folder.empty()) continue;
      for (const auto& e : stdfs::directory_iterator(folder)) stdfs::remove_all(e.path());
    }
    for (const auto& [rel, content] : photos_) {
      stdfs::create_directories(stdfs::path(sourceDisk_ + "/" + rel).parent_path());
      std::ofstream(sourceDisk_ + "/" + rel, std::ios::binary) << content;
    }
    stdfs::create_directories(destDisk_);
    stdfs::create_directories(disk_ + "/cfg");
    std::ofstream(disk_ + "/cfg/Zelmor.ini", std::ios::binary) << oldSettings_;
  }

  // zelmor-run in a child process, started by a fork alone: its main is the runner's.
  void StartRun(std::optional<Process>& run) const {
    std::vector<std::string> argv = {"zelmor-run", "--settings", settingsSeen_};
    if (GetParam().verify) argv.push_back("--verify");
    run.emplace(argv, std::string(), [argv] {
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      std::fflush(nullptr);
      const int code = RunnerMain(static_cast<int>(argv.size()), args.data());
      std::fflush(nullptr);
      ::_exit(code);
    });
  }

  // What a reboot finds must hold every photo whole, and no torn file under a final name.
  void CheckPhotos(const char* when) {
    std::set<std::string> originals;
    for (const auto& [rel, content] : photos_) originals.insert(content);
    std::set<std::string> present;
    for (const std::string& folder : {sourceDisk_, destDisk_}) {
      for (const auto& [rel, content] : FinalFiles(folder)) {
        EXPECT_EQ(originals.count(content), 1u)
            << when << ": " << folder << "/" << rel << " is torn (" << content.size() << " bytes)";
        present.insert(content);
      }
    }
    for (const auto& [rel, content] : photos_) {
      EXPECT_EQ(present.count(content), 1u) << when << ": photo " << rel << " is lost";
    }
  }

  void CheckSettingsAndJournal() {
    const std::string settings = ReadAll(disk_ + "/cfg/Zelmor.ini");
    EXPECT_TRUE(settings == oldSettings_ || settings == newSettings_) << "Zelmor.ini is torn:\n" << settings;
    for (const std::string& journal : ListJournals(disk_ + "/cfg/Zelmor.journal")) {
      const std::string text = ReadAll(journal);
      // A journal whose head was never made durable holds nothing yet; the run had not
      // begun to change anything.
      if (text.find_first_not_of('\0') == std::string::npos) continue;
      JournalContents contents;
      EXPECT_TRUE(ReadJournal(journal, contents)) << journal << " does not read:\n" << text.substr(0, 400);
    }
  }

  TempTree root_;
  std::optional<TempTree> shm_;
  std::string disk_, mnt_;
  std::string sourceSeen_, sourceDisk_, destSeen_, destDisk_, settingsSeen_;
  std::string oldSettings_, newSettings_;
  std::vector<std::pair<std::string, std::string>> photos_;
};

TEST_P(PowerCut, LosesNothing) {
  const Mode& mode = GetParam();
  // A run with no power cut: how many requests a whole run makes, and the settings file
  // it leaves.
  Reset();
  long requests = 0;
  {
    std::optional<Process> run;
    CrashMount m(disk_, mnt_, {});
    if (!m.Mounted()) GTEST_SKIP() << m.Error();
    StartRun(run);
    const ProcessResult r = Finish(*run);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    ASSERT_TRUE(m.Unmount());
    ASSERT_EQ(std::sscanf(m.Report().c_str(), "operations %ld", &requests), 1) << m.Report();
  }
  newSettings_ = ReadAll(disk_ + "/cfg/Zelmor.ini");
  ASSERT_NE(newSettings_, oldSettings_) << "the run stores its next serial";
  CheckPhotos("after a whole run");
  if (!mode.inPlace) {
    EXPECT_EQ(FinalFiles(destDisk_).size(), photos_.size());
    EXPECT_EQ(FinalFiles(sourceDisk_).size(), mode.sourcesStay ? photos_.size() : 0u);
  }
  ASSERT_FALSE(HasFailure());

  const long points = EnvNumber("ZELMOR_CRASH_POINTS", 100);
  const long firstSeed = EnvNumber("ZELMOR_CRASH_SEED", 1);
  const std::uint64_t modeSalt = std::hash<std::string>()(mode.name);
  long cutMidway = 0;
  for (long seed = firstSeed; seed < firstSeed + points; ++seed) {
    const std::uint64_t draw = Mix(static_cast<std::uint64_t>(seed) ^ modeSalt);
    const CrashMount::Options options{1 + static_cast<long>(draw % static_cast<std::uint64_t>(requests)),
                                      ((draw >> 32) & 1) != 0};
    Reset();
    std::string where;
    {
      std::optional<Process> run;
      CrashMount m(disk_, mnt_, options);
      ASSERT_TRUE(m.Mounted()) << m.Error();
      StartRun(run);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
      while (run->Running() && !m.Crashed() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      // Nothing more happens anywhere once the power is gone: the run goes first.
      run->Signal(SIGKILL);
      m.Crash();
      const ProcessResult r = run->Wait();
      where = m.Report();
      if (where.empty()) {
        where = "the end of the run (exit " + std::to_string(r.exitCode) + ")";
        EXPECT_LT(r.exitCode, 128) << "a run without a power cut was killed: " << r.err;
      } else {
        ++cutMidway;
      }
    }
    SCOPED_TRACE(std::string(mode.name) + ", seed " + std::to_string(seed) + " (ZELMOR_CRASH_SEED=" +
                 std::to_string(seed) + " ZELMOR_CRASH_POINTS=1), rename flags " +
                 (options.refuseRenameFlags ? "refused" : "known") + ": power cut at " + where);
    CheckPhotos("after the power cut");
    CheckSettingsAndJournal();
    // The undo of what the journal says, on the rebooted disk, run to its end: with no
    // power cut to come, the mount answers every request, and this process may use it.
    {
      CrashMount m(disk_, mnt_, {});
      ASSERT_TRUE(m.Mounted()) << m.Error();
      const std::string journal = NewestUndoableJournal(mnt_ + "/cfg/Zelmor.journal");
      if (!journal.empty()) {
        fs::PosixFileSystem posix;
        UndoRun(journal, posix, true);
      }
      EXPECT_TRUE(m.Unmount());
    }
    CheckPhotos("after the undo");
    if (HasFailure()) return;
  }
  std::printf("%s: %ld power cuts, %ld of them in mid-run; a whole run makes %ld requests\n", mode.name, points,
              cutMidway, requests);
  EXPECT_GE(cutMidway, points * 3 / 4) << "the power cuts must hit runs at work";
}

INSTANTIATE_TEST_SUITE_P(Modes, PowerCut, ::testing::ValuesIn(kModes),
                         [](const ::testing::TestParamInfo<Mode>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace zelmor
