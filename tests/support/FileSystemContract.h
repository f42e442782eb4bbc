#pragma once

// What every file-system layer promises, written once (Contract) and held against each
// layer (tests/engine/FileSystemContractTest.cpp) and against the system's own layer on
// every file system the tests mount (tests/filesystems/ContractTest.cpp). A layer that
// breaks a promise here breaks it for every run on it.

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include "engine/platform/WindowsText.h"
#else
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/fs/ForwardingFileSystem.h"
#include "engine/fs/NativeFileSystem.h"
#include "engine/fs/PlanFileSystem.h"
#include "engine/journal/Journal.h"
#include "engine/journal/JournalingFileSystem.h"
#include "engine/platform/Platform.h"
#include "support/TempTree.h"

namespace zelmor::test {


// The system's own layer, with two doors a test needs: what happens to a copy's data
// once it is written (a byte flipped, as a failing drive or cable does, before the copy
// is read back), and a move that must copy as between two file systems.
class NativeWithHooks : public fs::NativeFileSystem {
 public:
  std::function<void()> copyWritten;  // told once a copy's data is written
  bool damageCopies = false;
  bool otherDevice = false;

 protected:
#ifdef _WIN32
  void CopyWritten(void* copy) override {
    if (copyWritten) copyWritten();
    if (!damageCopies) return;
    HANDLE h = static_cast<HANDLE>(copy);
    LARGE_INTEGER at{};
    at.QuadPart = kDamagedByte;
    char c = 0;
    DWORD got = 0;
    ASSERT_TRUE(::SetFilePointerEx(h, at, nullptr, FILE_BEGIN));
    ASSERT_TRUE(::ReadFile(h, &c, 1, &got, nullptr) && got == 1);
    c = static_cast<char>(c ^ 0x10);
    ASSERT_TRUE(::SetFilePointerEx(h, at, nullptr, FILE_BEGIN));
    ASSERT_TRUE(::WriteFile(h, &c, 1, &got, nullptr) && got == 1);
    ASSERT_TRUE(::FlushFileBuffers(h));
  }
  int RenameNoReplace(const std::wstring& source, const std::wstring& target) override {
    return otherDevice ? EXDEV : fs::NativeFileSystem::RenameNoReplace(source, target);
  }
#else
  void CopyWritten(int copy) override {
    if (copyWritten) copyWritten();
    if (!damageCopies) return;
    char c = 0;
    ASSERT_EQ(::pread(copy, &c, 1, kDamagedByte), 1);
    c = static_cast<char>(c ^ 0x10);
    ASSERT_EQ(::pwrite(copy, &c, 1, kDamagedByte), 1);
  }
  int RenameNoReplace(fs::Dir fromDir, const char* from, fs::Dir toDir, const char* to) override {
    return otherDevice ? EXDEV : fs::NativeFileSystem::RenameNoReplace(fromDir, from, toDir, to);
  }
#endif

 public:
  static constexpr long kDamagedByte = 200000;
};

// A layer under test, made fresh for each test over its temporary tree.
class Layer {
 public:
  virtual ~Layer() = default;
  virtual fs::FileSystem& Fs() = 0;
  // Whether its changes reach the disk; a plan's are seen only through the plan.
  virtual bool ChangesTheDisk() const { return true; }
  // The layer of the system below it, whose copies can be damaged.
  NativeWithHooks native;
};

class NativeLayer : public Layer {
 public:
  fs::FileSystem& Fs() override { return native; }
};

class JournalingLayer : public Layer {
 public:
  JournalingLayer() {
    int error = 0;
    writer_ = JournalWriter::Create(journals_.Path("journal"), JournalHead{}, error);
    if (!writer_) ADD_FAILURE() << "no journal: " << error;
    fs_ = std::make_unique<JournalingFileSystem>(native, *writer_);
  }
  fs::FileSystem& Fs() override { return *fs_; }

 private:
  TempTree journals_;
  std::unique_ptr<JournalWriter> writer_;
  std::unique_ptr<JournalingFileSystem> fs_;
};

class PlanLayer : public Layer {
 public:
  fs::FileSystem& Fs() override { return plan_; }
  bool ChangesTheDisk() const override { return false; }

 private:
  fs::PlanFileSystem plan_;
};

// A layer that is told to verify copies and does not: what the suite must catch.
class WithoutVerification : public fs::ForwardingFileSystem {
 public:
  using fs::ForwardingFileSystem::ForwardingFileSystem;
  void SetVerifyCopies(bool) override { inner().SetVerifyCopies(false); }
};

class VerificationOffLayer : public Layer {
 public:
  fs::FileSystem& Fs() override { return off_; }

 private:
  WithoutVerification off_{native};
};

// The data of a photo big enough to be copied in parts, each byte telling its place.
inline std::string PhotoData() {
  std::string data(3 << 19, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 13 + i / 977);
  return data;
}

// The file `path` as the layer shows it: its data, or "(none)" where it has none.
inline std::string ReadThrough(fs::FileSystem& fs, fs::Dir dir, const std::string& path) {
  std::unique_ptr<fs::FileReader> reader;
  if (fs.OpenToRead(dir, path, reader) != 0) return "(none)";
  std::string data;
  unsigned char buffer[65536];
  for (std::size_t got = 0;;) {
    if (reader->Read(buffer, sizeof buffer, got) != 0) return "(unreadable)";
    if (got == 0) return data;
    data.append(reinterpret_cast<const char*>(buffer), got);
  }
}

// Each promise, on a fresh tree through a fresh layer. The checks are functions so that
// one of them can be shown to fail on a layer that breaks its promise.
class Contract {
  using Files = std::vector<std::string>;

 public:
  // The tree of each check is made in `parent` (the temporary folder where none is given).
  explicit Contract(Layer& layer, const std::string& parent = {}) : layer_(layer), fs_(layer.Fs()), tree_(parent) {}

  bool Open() {
    if (fs_.OpenFolder(fs::kCurrentDir, tree_.root(), true, dir_) != 0) return false;
    handle_ = fs::FolderHandle(fs_, dir_);
    return true;
  }

  // Move, Restore, Rename, Copy and a prepared copy's publishing never put a file over
  // another entry, file or folder, also one whose name differs only in case where the
  // folder's file system ignores case; the refused operation leaves both as they were
  // and no temporary behind.
  void NothingIsEverReplaced() {
    tree_.File("a", "source");
    tree_.File("b", "existing");
    tree_.Folder("d");
    std::vector<std::string> taken = {"b", "d"};
    // Where the disk finds "b" by "B", its names ignore case.
    const bool ignoresCase = tree_.Exists("B");
    if (ignoresCase) taken.insert(taken.end(), {"B", "D"});
    for (const std::string& target : taken) {
      SCOPED_TRACE(target);
      EXPECT_EQ(fs_.Move(dir_, "a", dir_, target), EEXIST);
      EXPECT_EQ(fs_.Restore(dir_, "a", dir_, target), EEXIST);
      // A layer that renames nothing of its own says so: EXDEV.
      const int renamed = fs_.Rename(dir_, "a", dir_, target);
      EXPECT_TRUE(renamed == EEXIST || renamed == EXDEV) << renamed;
      fs::FileIdentity source;
      EXPECT_EQ(fs_.Copy(dir_, "a", dir_, target, source), EEXIST);
      if (fs_.CanPrepareCopies()) {
        fs::PreparedCopy copy;
        fs_.PrepareCopy(dir_, "a", dir_, copy);
        ASSERT_EQ(copy.error, 0);
        EXPECT_EQ(fs_.PublishCopy(copy, dir_, target), EEXIST);
        fs_.DiscardCopy(copy);
      }
    }
    EXPECT_EQ(ReadThrough(fs_, dir_, "a"), "source");
    EXPECT_EQ(ReadThrough(fs_, dir_, "b"), "existing");
    EXPECT_TRUE(fs_.IsTaken(dir_, "d"));
    EXPECT_EQ(tree_.Files(), (Files{"a", "b"}));
    EXPECT_EQ(tree_.Read("b"), "existing");
    // A name the layer gives is taken in every case that the disk does not tell apart,
    // as the disk itself says of it (a dry run too: it tells what the run will find).
    fs::FileIdentity source;
    ASSERT_EQ(fs_.Copy(dir_, "a", dir_, "made", source), 0);
    ASSERT_EQ(fs_.MakeFolder(dir_, "folder"), 0);
    if (ignoresCase) {
      EXPECT_TRUE(fs_.IsTaken(dir_, "MADE"));
      EXPECT_TRUE(fs_.IsTaken(dir_, "Folder"));
      EXPECT_EQ(fs_.Copy(dir_, "a", dir_, "Made", source), EEXIST);
      EXPECT_EQ(fs_.Move(dir_, "a", dir_, "mAdE"), EEXIST);
      EXPECT_EQ(fs_.MakeFolder(dir_, "FOLDER"), EEXIST);
    }
  }

  // A copy, of each of the ways, is complete before it has its name: its final name is
  // free while its data is being written, and what gets the name is the whole file. A
  // move back (Restore) to a free name moves the file.
  void ACopyIsNamedOnlyWhenComplete() {
    const std::string data = PhotoData();
    tree_.File("photo", data);
    int written = 0;
    std::string naming = "copy";
    layer_.native.copyWritten = [&] {
      ++written;
      EXPECT_FALSE(tree_.Exists(naming)) << naming << " named before its data was written";
    };
    fs::FileIdentity source;
    ASSERT_EQ(fs_.Copy(dir_, "photo", dir_, "copy", source), 0);
    EXPECT_EQ(ReadThrough(fs_, dir_, "copy"), data);
    EXPECT_TRUE(fs_.IsTaken(dir_, "copy"));
    if (fs_.CanPrepareCopies()) {
      naming = "ahead";
      fs::PreparedCopy copy;
      fs_.PrepareCopy(dir_, "photo", dir_, copy);
      ASSERT_EQ(copy.error, 0);
      EXPECT_FALSE(fs_.IsTaken(dir_, "ahead"));
      std::vector<fs::PreparedCopy*> copies = {&copy};
      fs_.MakeCopiesDurable(copies);
      EXPECT_FALSE(fs_.IsTaken(dir_, "ahead"));
      ASSERT_EQ(fs_.PublishCopy(copy, dir_, "ahead"), 0);
      EXPECT_EQ(ReadThrough(fs_, dir_, "ahead"), data);
    }
    ASSERT_EQ(fs_.Flush(dir_), 0);
    ASSERT_EQ(fs_.Restore(dir_, "copy", dir_, "back"), 0);
    EXPECT_FALSE(fs_.IsTaken(dir_, "copy"));
    EXPECT_EQ(ReadThrough(fs_, dir_, "back"), data);
    if (layer_.ChangesTheDisk()) {
      EXPECT_GT(written, 0);
      EXPECT_EQ(tree_.Read("back"), data);
      EXPECT_EQ(tree_.Files(), fs_.CanPrepareCopies() ? (Files{"ahead", "back", "photo"}) : (Files{"back", "photo"}));
    } else {
      EXPECT_EQ(written, 0) << "a plan wrote a copy";
      EXPECT_EQ(tree_.Files(), (Files{"photo"}));
    }
  }

  // Identify tells the file a name leads to now: the same file twice alike, another file
  // not, and a file put in its place under the same name, of the same size and time, not
  // either. A copied source is deleted only while it is what was copied.
  void IdentifyTellsTheFileAndChangesWhenItIsReplaced() {
    tree_.File("photo", "first photo");
    tree_.SetModified("photo", 1234567890);
    fs::FileIdentity before, again;
    ASSERT_EQ(fs_.Identify(dir_, "photo", before), 0);
    ASSERT_EQ(fs_.Identify(dir_, "photo", again), 0);
    EXPECT_TRUE(before.Known());
    EXPECT_EQ(before.size, 11);
    EXPECT_EQ(before.modified.sec, 1234567890);
    EXPECT_EQ(before, again);
    fs::FileIdentity missing;
    EXPECT_EQ(fs_.Identify(dir_, "missing", missing), ENOENT);

    fs::FileIdentity copied;
    ASSERT_EQ(fs_.Copy(dir_, "photo", dir_, "copy", copied), 0);
    if (layer_.ChangesTheDisk()) {
      EXPECT_EQ(copied, before) << "the copy's source is not the file that was there";
      fs::FileIdentity copy;
      ASSERT_EQ(fs_.Identify(dir_, "copy", copy), 0);
      EXPECT_NE(copy, before);
    }

    // Another file saved under the name meanwhile (an editor's save, a camera import).
    tree_.File("saved", "other photo");
    tree_.SetModified("saved", 1234567890);
    ASSERT_EQ(std::remove(tree_.Path("photo").c_str()), 0);
    ASSERT_EQ(std::rename(tree_.Path("saved").c_str(), tree_.Path("photo").c_str()), 0);
    fs::FileIdentity after;
    ASSERT_EQ(fs_.Identify(dir_, "photo", after), 0);
    EXPECT_EQ(after.size, before.size);
    EXPECT_NE(after, before) << "a file put in another's place has its identity";
    ASSERT_EQ(fs_.Flush(dir_), 0);
    if (layer_.ChangesTheDisk()) {
      EXPECT_EQ(fs_.DeleteCopiedSource(dir_, "photo", before), fs::kChangedSinceCopied);
      EXPECT_EQ(tree_.Read("photo"), "other photo");
      EXPECT_EQ(fs_.DeleteCopiedSource(dir_, "photo", after), 0);
      EXPECT_FALSE(tree_.Exists("photo"));
    }
  }

  // A name the destination's file system does not take fails for that file alone: one
  // too long, and on Windows a device's name, which most programs cannot open (taken,
  // so that the file gets the next name), yet given back by an undo to a file that had it.
  void RefusedNamesFailForThatFileAlone() {
    tree_.File("a", "source");
    const std::string tooLong = std::string(256, 'n') + ".jpg";
    fs::FileIdentity source;
    EXPECT_NE(fs_.Move(dir_, "a", dir_, tooLong), 0);
    EXPECT_NE(fs_.Copy(dir_, "a", dir_, tooLong, source), 0);
    EXPECT_NE(fs_.MakeFolder(dir_, tooLong), 0);
    if (fs_.CanPrepareCopies()) {
      fs::PreparedCopy copy;
      fs_.PrepareCopy(dir_, "a", dir_, copy);
      ASSERT_EQ(copy.error, 0);
      EXPECT_NE(fs_.PublishCopy(copy, dir_, tooLong), 0);
      fs_.DiscardCopy(copy);
    }
    EXPECT_EQ(ReadThrough(fs_, dir_, "a"), "source");
#ifdef _WIN32
    for (const std::string device : {"CON.jpg", "nul", "Com1.txt", "aux.tar.gz"}) {
      SCOPED_TRACE(device);
      EXPECT_TRUE(fs_.IsTaken(dir_, device));
      EXPECT_EQ(fs_.Move(dir_, "a", dir_, device), EEXIST);
      EXPECT_EQ(fs_.Copy(dir_, "a", dir_, device, source), EEXIST);
    }
    if (layer_.ChangesTheDisk()) {
      ASSERT_EQ(fs_.Restore(dir_, "a", dir_, "CON.jpg"), 0);
      EXPECT_EQ(ReadThrough(fs_, dir_, "CON.jpg"), "source");
      ASSERT_EQ(fs_.Restore(dir_, "CON.jpg", dir_, "a"), 0);
    }
#endif
    EXPECT_EQ(tree_.Files(), (Files{"a"}));
  }

  // With verification on, a copy whose data changed on its way to the disk gets no name,
  // by each way a run copies (a copy, a copy made ahead, a move to another file system),
  // and its source stays; an intact copy passes.
  void VerificationCatchesAChangedByte() {
    const std::string data = PhotoData();
    tree_.File("photo", data);
    fs_.SetVerifyCopies(true);
    layer_.native.damageCopies = true;
    fs::FileIdentity source;
    EXPECT_EQ(fs_.Copy(dir_, "photo", dir_, "copy", source), fs::kCopyDiffers);
    if (fs_.CanPrepareCopies()) {
      fs::PreparedCopy copy;
      fs_.PrepareCopy(dir_, "photo", dir_, copy);
      const int err = copy.error != 0 ? copy.error : fs_.PublishCopy(copy, dir_, "ahead");
      EXPECT_EQ(err, fs::kCopyDiffers);
      if (err == 0) fs_.DiscardCopy(copy);
    }
    layer_.native.otherDevice = true;
    EXPECT_EQ(fs_.Move(dir_, "photo", dir_, "moved"), fs::kCopyDiffers);
    EXPECT_EQ(tree_.Files(), (Files{"photo"}));
    EXPECT_EQ(OnDisk("photo"), data);
    layer_.native.damageCopies = false;
    EXPECT_EQ(fs_.Copy(dir_, "photo", dir_, "intact", source), 0);
    EXPECT_EQ(fs_.Move(dir_, "photo", dir_, "moved"), 0);
    EXPECT_EQ(OnDisk("intact"), data);
    EXPECT_EQ(OnDisk("moved"), data);
    EXPECT_EQ(tree_.Files(), (Files{"intact", "moved"}));
  }

  // What earlier runs left is removed, and only that: files of the temporaries' names of
  // other processes that no run holds; this run's own, one held by another run, a folder
  // and the user's files stay. A layer that changes nothing removes none.
  void OnlyLeftTemporariesAreRemoved() {
    const std::uint64_t self = platform::ProcessId();
    const std::string left = fs::TemporaryName(self + 7919, 1);
    const std::string held = fs::TemporaryName(self + 7920, 2);
    const std::string own = fs::TemporaryName(self, 3);
    const std::string folder = fs::TemporaryName(self + 7921, 4);
    for (const std::string& name : {left, held, own, std::string("user.jpg")}) tree_.File(name, "data");
    tree_.Folder(folder);
    const Hold hold(tree_.Path(held));
    ASSERT_TRUE(hold.held);
    EXPECT_EQ(fs_.ExpectTemporaries(dir_), 0);
    const bool changes = layer_.ChangesTheDisk();
    EXPECT_EQ(fs_.RemoveLeftTemporaries(dir_), changes ? 1u : 0u);
    Files stay = {held, own, "user.jpg"};
    if (!changes) stay.push_back(left);
    std::sort(stay.begin(), stay.end());
    EXPECT_EQ(tree_.Files(), stay);
    EXPECT_TRUE(tree_.Exists(folder));
    if (changes) {
      EXPECT_EQ(fs_.DeleteTemporary(dir_, held), EBUSY);
      EXPECT_TRUE(tree_.Exists(held));
    } else {
      EXPECT_NE(fs_.DeleteTemporary(dir_, own), 0);
      EXPECT_TRUE(tree_.Exists(own));
    }
  }

  // Times gives the modification time as set and the creation time (the birth time where
  // one is kept, else the modification time) as CreationTime does.
  void TimesAreTheFilesOwn() {
    tree_.File("photo", "data");
    tree_.SetModified("photo", 1234567890);
    fs::FileTimes times;
    ASSERT_EQ(fs_.Times(dir_, "photo", times), 0);
    EXPECT_EQ(times.modified.sec, 1234567890);
    FileTime created;
    ASSERT_EQ(fs_.CreationTime(dir_, "photo", created), 0);
    EXPECT_EQ(times.created.sec, created.sec);
    EXPECT_TRUE(created.sec == 1234567890 || created.sec > 1600000000) << created.sec;
    EXPECT_EQ(fs_.Times(dir_, "missing", times), ENOENT);
  }

 private:
  // A temporary held by another run as runs hold theirs: locked on POSIX, open without
  // sharing its deletion on Windows.
  struct Hold {
    explicit Hold(const std::string& path) {
#ifdef _WIN32
      h = ::CreateFileW(platform::Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
      held = h != INVALID_HANDLE_VALUE;
#else
      fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      held = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
#endif
    }
    ~Hold() {
#ifdef _WIN32
      if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
#else
      if (fd >= 0) ::close(fd);
#endif
    }
#ifdef _WIN32
    HANDLE h = INVALID_HANDLE_VALUE;
#else
    int fd = -1;
#endif
    bool held = false;
  };

  // A file's data on the disk, or "(none)".
  std::string OnDisk(const std::string& name) const { return tree_.Exists(name) ? tree_.Read(name) : "(none)"; }

  Layer& layer_;
  fs::FileSystem& fs_;
  TempTree tree_;
  fs::Dir dir_ = fs::kNoDir;
  fs::FolderHandle handle_;
};

}  // namespace zelmor::test
