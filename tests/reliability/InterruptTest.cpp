// Runs of zelmor-run killed outright (SIGKILL) or interrupted (SIGINT) at seeded random
// moments: afterwards every file is complete at its source or its destination, and an
// interrupted run stores the right next serial.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <set>
#include <thread>

#include "engine/Settings.h"
#include "engine/journal/Journal.h"
#include "settings/FieldValues.h"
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

void KillAtRandomMoments(const std::string& srcParent, const std::string& params, std::uint32_t seed) {
  test::TempTree source(srcParent);
  test::TempTree dest;
  test::TempTree config;
  const std::set<std::string> originals = Tree().Fill(source, 6, 30, 32 * 1024);
  config.File("Zelmor.ini", SettingsText(dest.root(), source.root(), params));
  std::uint32_t x = seed;
  int killed = 0;
  for (int attempt = 0; attempt < 6; ++attempt) {
    test::Process run({ZELMOR_RUN_PATH, "--settings", config.Path("Zelmor.ini")});
    x = x * 1103515245u + 12345u;
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + (x >> 16) % 400));
    run.Signal(SIGKILL);
    const auto result = run.Wait();
    if (result.exitCode == 128 + SIGKILL) ++killed;
    CheckNothingLost(originals, source.Snapshot(), dest.Snapshot());
    if (::testing::Test::HasFailure()) return;
  }
  // A run left alone finishes the job.
  const auto last = test::RunProcess({ZELMOR_RUN_PATH, "--settings", config.Path("Zelmor.ini")});
  EXPECT_EQ(last.exitCode, 0) << last.err;
  std::set<std::string> gathered;
  for (const auto& [path, content] : dest.Snapshot()) {
    if (path.back() != '/') gathered.insert(content);
  }
  EXPECT_EQ(gathered, originals);
  EXPECT_TRUE(source.Files().empty());
  std::printf("seed %u: %d of 6 runs killed mid-way\n", seed, killed);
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
  for (int attempt = 0; attempt < 4; ++attempt) {
    test::Process run({ZELMOR_RUN_PATH, "--settings", config.Path("Zelmor.ini")});
    // A signal before the runner is up would end the process, not stop a run: wait until
    // it has made this run's journal, which it does after it has taken charge of signals.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (ListJournals(config.Path("Zelmor.journal")).size() <= static_cast<std::size_t>(attempt) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    x = x * 1103515245u + 12345u;
    std::this_thread::sleep_for(std::chrono::milliseconds(30 + (x >> 16) % 300));
    run.Signal(SIGINT);
    const auto result = run.Wait();
    EXPECT_EQ(result.exitCode, 0) << result.err;
    CheckNothingLost(originals, source.Snapshot(), dest.Snapshot());
    // The gathered files carry exactly the serials 0 .. nInit - 1, across the runs so far.
    Settings saved;
    FieldValues fields;
    LoadSettings(config.Path("Zelmor.ini"), saved, fields);
    const auto files = dest.Files();
    ASSERT_EQ(files.size(), static_cast<std::size_t>(saved.nInit));
    for (std::size_t i = 0; i < files.size(); ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "%06zu/IMG%06zu.jpg", i / 100, i);
      EXPECT_EQ(files[i], name);
    }
  }
}

}  // namespace
}  // namespace zelmor
