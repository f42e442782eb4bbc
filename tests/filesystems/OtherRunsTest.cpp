// Two runs into one destination on exFAT through FUSE, the other in a process namespace
// of its own, where its process number means nothing here (as a run on another machine
// writing to the same share): its hidden temporary, being written, is told from one a
// run that ended left by the lock its run holds on it, never by whether a process of its
// number runs here; so neither the next run's clean-up nor an undo removes it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/fs/NativeFileSystem.h"
#include "engine/journal/Journal.h"
#include "engine/journal/UndoJournal.h"
#include "engine/platform/Platform.h"
#include "filesystems/Mounts.h"
#include "support/TempTree.h"

namespace zelmor {
namespace {

namespace stdfs = std::filesystem;
using test::FileSystemKind;
using test::Mount;

// A process number that no process has here now.
pid_t EndedProcess() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

// The other run, as the process numbered `number` in a namespace of its own: makes a copy
// of src/a.jpg ready in dest (its temporary written), says the temporary's name on `say`,
// waits for a byte on `hear`, then gives the copy its name. Exits 0 when it got it.
[[noreturn]] void OtherRun(pid_t number, const std::string& src, const std::string& dest, int say, int hear) {
  if (::unshare(CLONE_NEWPID) != 0) ::_exit(77);
  const pid_t first = ::fork();  // number 1 of the new namespace
  if (first != 0) {
    int status = 0;
    ::waitpid(first, &status, 0);
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 9);
  }
  {
    std::ofstream last("/proc/sys/kernel/ns_last_pid");
    last << number - 1;
  }
  const pid_t run = ::fork();
  if (run != 0) {
    int status = 0;
    ::waitpid(run, &status, 0);
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 9);
  }
  if (::getpid() != number) ::_exit(78);
  fs::NativeFileSystem fs;
  fs::Dir from = fs::kNoDir, to = fs::kNoDir;
  if (fs.OpenFolder(fs::kCurrentDir, src, true, from) != 0 || fs.OpenFolder(fs::kCurrentDir, dest, true, to) != 0) {
    ::_exit(3);
  }
  fs::PreparedCopy copy;
  fs.PrepareCopy(from, "a.jpg", to, copy);
  if (copy.error != 0 || copy.tempName.empty()) ::_exit(4);
  const std::string said = copy.tempName + "\n";
  if (::write(say, said.data(), said.size()) != static_cast<ssize_t>(said.size())) ::_exit(5);
  char go = 0;
  if (::read(hear, &go, 1) != 1) ::_exit(6);
  ::_exit(fs.PublishCopy(copy, to, "IMG000000.jpg") == 0 ? 0 : 7);
}

TEST(OtherRuns, ATemporaryBeingWrittenInAnotherNamespaceStays) {
  if (const std::string why = Mount::Unavailable(FileSystemKind::ExFat); !why.empty()) GTEST_SKIP() << why;
  test::TempTree work;
  work.Folder("it");
  Mount it(FileSystemKind::ExFat, work.Path("it"));
  ASSERT_TRUE(it.Error().empty()) << it.Error();
  const std::string src = it.Path() + "/src", dest = it.Path() + "/dest";
  stdfs::create_directories(src);
  stdfs::create_directories(dest);
  std::ofstream(src + "/a.jpg", std::ios::binary) << "the other run's photo";
  const pid_t number = EndedProcess();
  ASSERT_FALSE(platform::ProcessRunning(static_cast<std::uint64_t>(number)));

  int toParent[2], toChild[2];
  ASSERT_EQ(::pipe(toParent), 0);
  ASSERT_EQ(::pipe(toChild), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) OtherRun(number, src, dest, toParent[1], toChild[0]);
  ::close(toParent[1]);
  ::close(toChild[0]);
  std::string temporary;
  for (char c = 0; ::read(toParent[0], &c, 1) == 1 && c != '\n';) temporary += c;
  if (temporary.empty()) {
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFEXITED(status) && (WEXITSTATUS(status) == 77 || WEXITSTATUS(status) == 78)) {
      GTEST_SKIP() << "no process namespace with a chosen number can be made here";
    }
    FAIL() << "the other run made no temporary: " << status;
  }
  ASSERT_EQ(temporary.rfind(".zelmor-" + std::to_string(number) + "-", 0), 0u) << temporary;
  // A temporary of the same run number that its run left, not held by anyone.
  const std::string left = fs::TemporaryName(static_cast<std::uint64_t>(number), 999999);
  std::ofstream(dest + "/" + left) << "half a copy";

  // This run's clean-up of the destination, and an undo of a journal of that number.
  fs::NativeFileSystem fs;
  fs::Dir dir = fs::kNoDir;
  ASSERT_EQ(fs.OpenFolder(fs::kCurrentDir, dest, true, dir), 0);
  EXPECT_EQ(fs.RemoveLeftTemporaries(dir), 1u);
  fs.CloseFolder(dir);
  std::ofstream(dest + "/" + left) << "half a copy";
  JournalContents journal;
  journal.head.process = static_cast<std::uint64_t>(number);
  journal.records.push_back({JournalRecord::Kind::Temporaries, dest, {}, -1, {}});
  EXPECT_EQ(UndoJournal(journal, fs).temporariesRemoved, 1u);
  EXPECT_TRUE(stdfs::exists(dest + "/" + temporary)) << "the other run's temporary was removed";
  EXPECT_FALSE(stdfs::exists(dest + "/" + left));

  // The other run goes on and gets its copy.
  ASSERT_EQ(::write(toChild[1], "g", 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::ifstream in(dest + "/IMG000000.jpg", std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "the other run's photo");
  ::close(toParent[0]);
  ::close(toChild[1]);
}

}  // namespace
}  // namespace zelmor
