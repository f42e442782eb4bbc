#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "engine/CopyAhead.h"
#include <functional>
#include <map>

#include "support/ForwardingFileSystem.h"
#include "support/WalkHarness.h"
#ifdef _WIN32
#include "engine/fs/WindowsFileSystem.h"
#else
#include "support/HookedFileSystem.h"
#endif

namespace zelmor {
namespace {

// Copies that take a moment to write and tell which thread wrote them. A name's first
// letter gives the copy's size: "L..." large, anything else small.
class SlowCopies final : public test::ForwardingFileSystem {
 public:
  bool CanPrepareCopies() const override { return true; }
  void PrepareCopy(fs::Dir from, const std::string& name, fs::Dir toFolder, fs::PreparedCopy& out) override {
    (void)from;
    out.folder = toFolder;
    out.size = name[0] == 'L' ? 1 << 20 : 4096;
    out.tempName = name;  // carried back for the test to see the order
    out.durable = durableWhenWritten;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::lock_guard lock(mutex);
    writers.insert(std::this_thread::get_id());
  }
  void MakeCopiesDurable(const std::vector<fs::PreparedCopy*>& copies) override {
    std::size_t made = 0;
    for (fs::PreparedCopy* c : copies) {
      if (c->durable) continue;
      c->durable = true;
      ++made;
    }
    std::lock_guard lock(mutex);
    batches.push_back(made);
  }
  std::size_t Flushed() {
    std::lock_guard lock(mutex);
    std::size_t made = 0;
    for (std::size_t b : batches) made += b;
    return made;
  }
  void DiscardCopy(fs::PreparedCopy& copy) override {
    copy.tempName.clear();
    ++discarded;
  }

  bool durableWhenWritten = false;  // as a verified copy is, read back from the disk
  std::vector<std::size_t> batches;  // how many copies each flush made durable
  std::mutex mutex;
  int discarded = 0;
  std::set<std::thread::id> writers;
};

// Submits `names` ahead, topped up as the walk does, and returns them in the order
// received. Every copy received is durable.
std::vector<std::string> CopyAll(CopyAhead& ahead, const std::vector<std::string>& names) {
  std::vector<std::string> received;
  std::size_t queued = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::size_t depth = ahead.Depth();
    if (ahead.Queued() <= depth / 2) {
      while (queued < names.size() && ahead.Queued() < depth) ahead.Submit(fs::kCurrentDir, names[queued++], 3);
    }
    fs::PreparedCopy copy = ahead.Next();
    EXPECT_EQ(copy.folder, 3);
    EXPECT_TRUE(copy.durable) << copy.tempName;
    received.push_back(copy.tempName);
  }
  return received;
}

TEST(CopyAhead, CopiesComeOutInOrderAndAreSharedOutWhileManyWait) {
  std::vector<std::string> small, large;
  for (int i = 0; i < 40; ++i) {
    small.push_back("s" + std::to_string(i));
    large.push_back("L" + std::to_string(i));
  }
  for (const auto* names : {&small, &large}) {
    SlowCopies fs;
    CopyAhead ahead(fs, 3);
    EXPECT_EQ(CopyAll(ahead, *names), *names);
    EXPECT_GT(fs.writers.size(), 1u) << names->front();
  }
  {
    // Small copies asked for one at a time: the first writer alone writes them.
    SlowCopies fs;
    CopyAhead ahead(fs, 3);
    for (const std::string& n : small) {
      ahead.Submit(fs::kCurrentDir, n, 3);
      EXPECT_EQ(ahead.Next().tempName, n);
    }
    EXPECT_EQ(fs.writers.size(), 1u);
  }
  // Copies queued but never fetched are discarded when the queue goes.
  SlowCopies fs;
  {
    CopyAhead ahead(fs, 2);
    for (const auto& n : large) ahead.Submit(fs::kCurrentDir, n, 3);
  }
  EXPECT_EQ(fs.discarded, 40);
}

TEST(CopyAhead, CopiesAreMadeDurableTogetherBeforeTheyAreHandedOut) {
  std::vector<std::string> small;
  for (int i = 0; i < 300; ++i) small.push_back("s" + std::to_string(i));
  {
    SlowCopies fs;
    CopyAhead ahead(fs, 2);
    EXPECT_EQ(CopyAll(ahead, small), small);
    std::size_t made = 0;
    for (std::size_t b : fs.batches) made += b;
    EXPECT_EQ(made, small.size());
    // Many copies for each flush, not one flush for each copy.
    EXPECT_LE(fs.batches.size(), small.size() / 16) << "flushes: " << fs.batches.size();
  }
  {
    // Written while the walk was busy elsewhere: their flush does not wait for the walk
    // to ask for them, so that it runs while the walk names the copies before them.
    SlowCopies fs;
    CopyAhead ahead(fs, 2);
    for (std::size_t i = 0; i < 100; ++i) ahead.Submit(fs::kCurrentDir, small[i], 3);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (fs.Flushed() < 100 && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(fs.Flushed(), 100u) << "the flush waited for the walk";
    for (std::size_t i = 0; i < 100; ++i) EXPECT_EQ(ahead.Next().tempName, small[i]);
  }
  {
    // Copies durable as they were written (read back to be verified) need no flush.
    SlowCopies fs;
    fs.durableWhenWritten = true;
    CopyAhead ahead(fs, 2);
    EXPECT_EQ(CopyAll(ahead, small), small);
    EXPECT_TRUE(fs.batches.empty());
  }
}

#ifdef _WIN32
// The Windows layer, told of each part of a copy's data as it is written; with
// `otherDevice`, every move finds its target on another volume and copies.
class PartsFileSystem : public fs::WindowsFileSystem {
 public:
  explicit PartsFileSystem(std::size_t copyPart) : WindowsFileSystem(copyPart) {}
  bool copiesAhead = true;
  bool otherDevice = false;
  std::function<void(std::int64_t bytes)> partWritten;
  bool CanPrepareCopies() const override { return copiesAhead; }

 protected:
  void PartWritten(std::int64_t bytes) override {
    if (partWritten) partWritten(bytes);
  }
  int RenameNoReplace(const std::wstring& source, const std::wstring& target) override {
    return otherDevice ? EXDEV : WindowsFileSystem::RenameNoReplace(source, target);
  }
};
#else
using PartsFileSystem = test::HookedFileSystem;
#endif

TEST(CopyAhead, AStopEndsEveryCopyWithinAPartOfItsDataAndKeepsNone) {
  // Large files copied in parts; the stop comes while the second is written. After it,
  // each copy then being written writes at most the part it was in, none begun later
  // writes anything, and nothing written for them is kept. Counted in parts, not timed.
  constexpr std::size_t kPart = 64 * 1024;
  constexpr std::size_t kFileSize = 16 * kPart;
  constexpr int kFiles = 8;
  const struct {
    const char* what;
    std::int32_t extMode;
    bool ahead;
    bool otherDevice;
    std::int32_t order;
  } cases[] = {
      {"copies written ahead", 1, true, false, 0},
      {"copy then delete", 2, true, false, 0},
      {"copies one by one", 1, false, false, 0},
      {"moves to another file system", 0, false, true, 0},
      {"copies in capture order", 1, true, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::WalkHarness h;
    std::map<std::string, std::string> sources;
    for (int i = 0; i < kFiles; ++i) {
      std::string content(kFileSize, static_cast<char>('a' + i));
      const std::string path = "src/f" + std::to_string(i) + ".jpg";
      h.tree.File(path, content);
      sources[path] = content;
    }
    h.settings.ExtMode = c.extMode;
    h.settings.SerialOrder = c.order;
    PartsFileSystem fs(kPart);
    fs.copiesAhead = c.ahead;
    fs.otherDevice = c.otherDevice;
    std::mutex mutex;
    std::size_t parts = 0;
    std::map<std::thread::id, std::size_t> partsAfterStop;  // by the thread that wrote them
    fs.partWritten = [&](std::int64_t bytes) {
      EXPECT_LE(static_cast<std::size_t>(bytes), kPart);
      std::lock_guard lock(mutex);
      if (h.runState.load() < 0) {
        ++partsAfterStop[std::this_thread::get_id()];
      } else if (++parts == 24) {
        h.runState.store(-1);  // as 中断, Ctrl-C or closing the window does
      }
    };
    h.Run(fs);
    ASSERT_EQ(h.runState.load(), -1) << "the run ended before the stop";
    std::size_t after = 0;
    for (const auto& [thread, count] : partsAfterStop) {
      EXPECT_LE(count, 1u) << "a copy went on after the stop";
      after += count;
    }
    EXPECT_LE(after * kPart, 4 * kPart + kPart) << "more was written after the stop than the copies then in progress";
    // What was not placed is where it was; no partial copy is kept, under any name.
    const auto dest = h.tree.Snapshot("dest");
    for (const auto& [path, content] : dest) {
      EXPECT_EQ(content.size(), kFileSize) << path;
      EXPECT_EQ(path.find(".zelmor-"), std::string::npos) << path;
    }
    std::size_t stayed = 0;
    for (const auto& [path, content] : sources) {
      if (h.tree.Exists(path)) {
        EXPECT_EQ(h.tree.Read(path), content);
        ++stayed;
      }
    }
    EXPECT_EQ(stayed + (c.extMode == 1 ? 0 : dest.size()), static_cast<std::size_t>(kFiles));
    // Every file is either placed or counted as not reached.
    EXPECT_EQ(h.outcome.notReached + dest.size(), static_cast<std::size_t>(kFiles));
    EXPECT_TRUE(h.outcome.failures.empty()) << h.outcome.failures.front().path << ": " << h.outcome.failures.front().action;
    EXPECT_EQ(h.params.SerialNo, static_cast<std::int32_t>(dest.size()));
  }
}

}  // namespace
}  // namespace zelmor
