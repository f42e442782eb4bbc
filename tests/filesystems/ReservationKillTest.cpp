// Runs killed (SIGKILL) on FAT and exFAT through FUSE at the moment that only file
// systems without no-replace renames have: the file renamed over its reservation, before
// it gets its own time back (fusefat stamps a renamed file with the moment of the
// rename). The undo must find what the disk shows: the file back, or the copy gone, and
// it says the run is undone only then.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/fs/NativeFileSystem.h"
#include "engine/journal/Journal.h"
#include "engine/journal/JournalingFileSystem.h"
#include "engine/journal/UndoJournal.h"
#include "filesystems/Mounts.h"
#include "support/HookedFileSystem.h"
#include "support/TempTree.h"

namespace zelmor {
namespace {

namespace stdfs = std::filesystem;
using test::FileSystemKind;
using test::Mount;

// The real layer, killed as the first file is renamed over its reservation.
class KilledAtTheRename final : public test::HookedFileSystem {
 protected:
  void ReservationFilled() override { ::raise(SIGKILL); }
};

enum class Change { Move, Copy };

// In a child: one change of `name` from `from` into `to` through the journal in
// `journals`; killed where KilledAtTheRename says, else exits 0.
[[noreturn]] void ChangeAndDie(Change change, const std::string& from, const std::string& to,
                               const std::string& journals) {
  KilledAtTheRename real;
  int error = 0;
  auto writer = JournalWriter::Create(journals, JournalHead{}, error);
  if (writer == nullptr) ::_exit(2);
  JournalingFileSystem fs(real, *writer);
  fs::Dir src = fs::kNoDir, dst = fs::kNoDir;
  if (fs.OpenFolder(fs::kCurrentDir, from, true, src) != 0 || fs.OpenFolder(fs::kCurrentDir, to, true, dst) != 0) {
    ::_exit(3);
  }
  fs::FileIdentity copied;
  const int err = change == Change::Move ? fs.Move(src, "a.jpg", dst, "IMG000000.jpg")
                                         : fs.Copy(src, "a.jpg", dst, "IMG000000.jpg", copied);
  ::_exit(err == 0 ? 0 : 4);
}

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void KillAtTheRenameOverTheReservation(FileSystemKind kind) {
  if (const std::string why = Mount::Unavailable(kind); !why.empty()) GTEST_SKIP() << why;
  if (const std::string why = Mount::Unavailable(FileSystemKind::Ext4); !why.empty()) GTEST_SKIP() << why;
  test::TempTree work;
  work.Folder("it");
  work.Folder("ext4");
  Mount it(kind, work.Path("it"));
  ASSERT_TRUE(it.Error().empty()) << it.Error();
  Mount ext4(FileSystemKind::Ext4, work.Path("ext4"));
  ASSERT_TRUE(ext4.Error().empty()) << ext4.Error();
  const struct {
    const char* what;
    Change change;
    bool fromExt4;  // else from the same file system
    bool restored;  // else the copy is deleted
  } cases[] = {
      {"move on it", Change::Move, false, true},
      {"move into it from ext4", Change::Move, true, false},
      {"copy on it", Change::Copy, false, false},
      {"copy into it from ext4", Change::Copy, true, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(test::KindName(kind)) + ", " + c.what);
    const std::string name = "case" + std::to_string(n++);
    const std::string src = (c.fromExt4 ? ext4.Path() : it.Path()) + "/" + name + "/src";
    const std::string dest = it.Path() + "/" + name + "/dest";
    stdfs::create_directories(src);
    stdfs::create_directories(dest);
    const std::string photo = "a photo of " + name;
    std::ofstream(src + "/a.jpg", std::ios::binary) << photo;
    // Taken an hour ago, so that a time stamped by the rename differs.
    const auto taken = stdfs::file_time_type::clock::now() - std::chrono::hours(1);
    stdfs::last_write_time(src + "/a.jpg", taken);
    const std::string journals = work.Path("journals/" + name);

    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ChangeAndDie(c.change, src, dest, journals);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "not killed at the rename: " << status;
    ASSERT_EQ(Read(dest + "/IMG000000.jpg"), photo) << "the rename over the reservation was not made";

    const std::vector<std::string> list = ListJournals(journals);
    ASSERT_EQ(list.size(), 1u);
    fs::NativeFileSystem native;
    const UndoRunResult undone = UndoRun(list[0], native, true);
    ASSERT_EQ(undone.start, UndoRunResult::Start::Done);
    for (const RunFailure& f : undone.outcome.left) ADD_FAILURE() << "left " << f.path << ": " << f.action;
    EXPECT_EQ(undone.outcome.restored, c.restored ? 1u : 0u);
    EXPECT_EQ(undone.outcome.copiesDeleted, c.restored ? 0u : 1u);
    EXPECT_TRUE(undone.marked);
    // Undone as the disk shows: the photo at its place, nothing in the destination.
    EXPECT_EQ(Read(src + "/a.jpg"), photo);
    std::vector<std::string> left;
    for (const auto& e : stdfs::directory_iterator(dest)) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{});
  }
}

TEST(ReservationKills, Fat32ThroughFuse) { KillAtTheRenameOverTheReservation(FileSystemKind::Fat32); }
TEST(ReservationKills, ExFatThroughFuse) { KillAtTheRenameOverTheReservation(FileSystemKind::ExFat); }

}  // namespace
}  // namespace zelmor
