// Runs of zelmor-run killed outright (SIGKILL) or interrupted (SIGINT) at seeded random
// moments: afterwards every file is complete at its source or its destination, and an
// interrupted run stores the right next serial.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <thread>

#include "engine/Settings.h"
#include "engine/journal/Journal.h"
#include "settings/UserFolders.h"
#include "settings/FormValues.h"
#include "settings/SettingsFile.h"
#include "support/Process.h"
#include "support/TempTree.h"

namespace zelmor {
namespace {

using Snapshot = std::map<std::string, std::string>;

struct Tree {
  // Files with unique contents, so that any part of one is no whole other.
  std::set<std::string> Fill(test::TempTree& t, int folders, int files, std::size_t size) {
    std::set<std::string> contents;
    std::uint32_t x = 12345;
    for (int d = 0; d < folders; ++d) {
      for (int f = 0; f < files; ++f) {
        std::string content = "file " + std::to_string(d) + "/" + std::to_string(f) + ":";
        content.resize(size, '\0');
        for (std::size_t i = content.find(':') + 1; i < size; ++i) {
          x = x * 1664525u + 1013904223u;
          content[i] = static_cast<char>('a' + (x >> 24) % 26);
        }
        t.File("d" + std::to_string(d) + "/f" + std::to_string(f) + ".jpg", content);
        contents.insert(content);
      }
    }
    return contents;
  }
};

std::string SettingsText(const std::string& dest, const std::string& src, const std::string& params) {
  return "[Parameter]\r\nswDate1=0\r\n" + params + "[Strings]\r\nIMG\r\njpg\r\n" + dest + "\r\n[Folders]\r\n1" + src + "\r\n";
}

// After any kill: every original is somewhere whole, and every file under a final name is
// a whole original.
void CheckNothingLost(const std::set<std::string>& originals, const Snapshot& src, const Snapshot& dest) {
  std::set<std::string> present;
  for (const auto* side : {&src, &dest}) {
    for (const auto& [path, content] : *side) {
      if (path.back() == '/' || path.find(".zelmor-") != std::string::npos) continue;
      EXPECT_EQ(originals.count(content), 1u) << "a partial or foreign file under a final name: " << path;
      present.insert(content);
    }
  }
  EXPECT_EQ(present.size(), originals.size()) << "files lost";
}

// Files below `folder`, counted without building names: cheap enough to be looked at
// while a run goes on, so that a signal lands close to the moment chosen.
std::size_t CountFiles(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return 0;
  std::size_t count = 0;
  while (const dirent* e = ::readdir(dir)) {
    if (e->d_type == DT_DIR) {
      if (e->d_name[0] != '.') count += CountFiles(folder + "/" + e->d_name);
    } else {
      ++count;
    }
  }
  ::closedir(dir);
  return count;
}

// Waits until the run has put at least `gathered` files in the destination, then sends
// `sig`; a run that ends before that gets none. Runs are signalled at a chosen point of
// their work, not after a chosen time: a slow start on a busy machine never turns an
// interrupted run into one that never began.
void SignalOnceGathered(test::Process& run, const test::TempTree& dest, std::size_t gathered, int sig) {
  while (run.Running()) {
    if (CountFiles(dest.root()) >= gathered) {
      run.Signal(sig);
      return;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

// Whether the newest journal of the settings file is one of a run cut short.
bool NewestRunCutShort(const test::TempTree& config) {
  const auto journals = ListJournals(JournalFolderFor(config.Path("Zelmor.ini")));
  JournalContents contents;
  return !journals.empty() && ReadJournal(journals.back(), contents) && !contents.complete;
}

void KillAtRandomMoments(const std::string& srcParent, const std::string& params, std::uint32_t seed) {
  test::TempTree source(srcParent);
  test::TempTree dest;
  test::TempTree config;
  const std::set<std::string> originals = Tree().Fill(source, 6, 30, 64 * 1024);
  config.File("Zelmor.ini", SettingsText(dest.root(), source.root(), params));
  std::uint32_t x = seed;
  int cutShort = 0;
  for (int attempt = 0; attempt < 6; ++attempt) {
    const std::size_t before = dest.Files().size();
    const std::size_t left = originals.size() - std::min(before, originals.size());
    test::Process run({ZELMOR_RUN_PATH, "--settings", config.Path("Zelmor.ini")});
    x = x * 1103515245u + 12345u;
    SignalOnceGathered(run, dest, before + 1 + (x >> 16) % std::max<std::size_t>(left / 3, 1), SIGKILL);
    run.Wait();
    if (NewestRunCutShort(config)) ++cutShort;
    CheckNothingLost(originals, source.Snapshot(), dest.Snapshot());
    if (::testing::Test::HasFailure()) return;
  }
  // Each kill must have hit a run at work, or the test proved nothing.
  EXPECT_GE(cutShort, 1);
  // A run left alone finishes the job.
  const auto last = test::RunProcess({ZELMOR_RUN_PATH, "--settings", config.Path("Zelmor.ini")});
  EXPECT_EQ(last.exitCode, 0) << last.err;
  std::set<std::string> gathered;
  for (const auto& [path, content] : dest.Snapshot()) {
    if (path.back() != '/') gathered.insert(content);
  }
  EXPECT_EQ(gathered, originals);
  EXPECT_TRUE(source.Files().empty());
  std::printf("seed %u: %d of 6 runs killed mid-way\n", seed, cutShort);
}

TEST(Interrupt, KilledCopyThenDeleteLosesNothing) {
  for (std::uint32_t seed : {1u}) {
    SCOPED_TRACE(seed);
    KillAtRandomMoments({}, "ExtMode=2\r\nPartition=50\r\nDelFolder=1\r\n", seed);
  }
}

TEST(Interrupt, KilledMoveAcrossDevicesLosesNothing) {
  test::TempTree probeShm("/dev/shm");
  test::TempTree probeHere;
  struct stat a {}, b {};
  ::stat(probeShm.root().c_str(), &a);
  ::stat(probeHere.root().c_str(), &b);
  if (a.st_dev == b.st_dev) GTEST_SKIP() << "/dev/shm and the temporary folder are one device";
  KillAtRandomMoments("/dev/shm", "ExtMode=0\r\nPartition=0\r\nDelFolder=1\r\n", 3);
}

TEST(Interrupt, StopAtRandomMomentsStoresTheNextSerial) {
  test::TempTree source;
  test::TempTree dest;
  test::TempTree config;
  const std::set<std::string> originals = Tree().Fill(source, 20, 100, 64);
  config.File("Zelmor.ini", SettingsText(dest.root(), source.root(), "Partition=100\r\nDelFolder=1\r\n"));
  std::uint32_t x = 7;
  int stoppedRuns = 0;
  for (int attempt = 0; attempt < 4; ++attempt) {
    const std::size_t before = dest.Files().size();
    test::Process run({ZELMOR_RUN_PATH, "--settings", config.Path("Zelmor.ini")});
    // A signal before the runner is up would end the process, not stop a run: wait until
    // it has made this run's journal, which it does after it has taken charge of signals.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (ListJournals(config.Path("Zelmor.journal")).size() <= static_cast<std::size_t>(attempt) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    x = x * 1103515245u + 12345u;
    SignalOnceGathered(run, dest, before + 1 + (x >> 16) % 300, SIGINT);
    const auto result = run.Wait();
    // Stopped, or the signal came after the walk had ended: then the run was whole.
    const bool stopped = result.out.find("stopped before the end") != std::string::npos;
    EXPECT_EQ(result.exitCode, stopped ? 3 : 0) << result.err;
    if (stopped) ++stoppedRuns;
    CheckNothingLost(originals, source.Snapshot(), dest.Snapshot());
    // The gathered files carry exactly the serials 0 .. nInit - 1, across the runs so far.
    Settings saved;
    FormFields fields;
    LoadSettings(config.Path("Zelmor.ini"), saved, fields);
    const auto files = dest.Files();
    ASSERT_EQ(files.size(), static_cast<std::size_t>(saved.nInit));
    for (std::size_t i = 0; i < files.size(); ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "%06zu/IMG%06zu.jpg", i / 100, i);
      EXPECT_EQ(files[i], name);
    }
  }
  // At least one signal must have stopped a run at work, or the test proved nothing.
  EXPECT_GE(stoppedRuns, 1);
}

}  // namespace
}  // namespace zelmor
