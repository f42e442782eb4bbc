/*
 * Loads photo previews on one worker thread. Ask queues a row under the mutex and wakes Serve,
 * which takes the newest ask, has Read fetch the preview and hands the bytes to the callback. The
 * callback runs on the worker for a row served and on the asking thread for a row dropped, so it
 * must cope with both at once. Destruction stops the worker and waits for it.
 */
#include "model/PictureLoader.h"

#include <algorithm>
#include <optional>

#include "engine/platform/Platform.h"

namespace zelmor {

namespace {

// A JPEG keeps its Exif block, thumbnail and all, within its first segments; other
// formats may keep their previews further on, read as far as this.
constexpr std::size_t kFirstHead = 256 * 1024;
constexpr std::size_t kLongestHead = 4 * 1024 * 1024;

bool IsJpeg(const std::vector<unsigned char>& head) { return head.size() >= 2 && head[0] == 0xFF && head[1] == 0xD8; }

}  // namespace

PictureLoader::PictureLoader(std::unique_ptr<PreviewReader> reader, fs::FileSystem& fs, Done done)
    : reader_(std::move(reader)), fs_(fs), done_(std::move(done)) {
  thread_ = std::thread([this] { Serve(); });
}

PictureLoader::~PictureLoader() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  // Asks still waiting get no callback; a read under way is finished, callback included, before
  // the join returns.
  asked_.notify_all();
  thread_.join();
}

void PictureLoader::Ask(std::size_t row, const std::string& path) {
  std::optional<std::size_t> dropped;
  {
    std::lock_guard lock(mutex_);
    const auto same = std::find_if(waiting_.begin(), waiting_.end(), [&](const Asked& a) { return a.row == row; });
    if (same != waiting_.end()) waiting_.erase(same);
    waiting_.push_back(Asked{row, path});
    if (waiting_.size() > kPicturesWaiting) {
      dropped = waiting_.front().row;
      waiting_.erase(waiting_.begin());
    }
  }
  asked_.notify_one();
  // Called with the mutex released, so that the callback may itself call Ask without a deadlock.
  if (dropped) done_(*dropped, {}, false);
}

void PictureLoader::Serve() {
  for (;;) {
    Asked next;
    {
      std::unique_lock lock(mutex_);
      asked_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
      if (stopping_) return;
      next = std::move(waiting_.back());
      waiting_.pop_back();
    }
    done_(next.row, Read(next.path), true);
  }
}

std::vector<unsigned char> PictureLoader::Read(const std::string& path) const {
  if (reader_ == nullptr) return {};
  const std::size_t separator = platform::LastSeparator(path);
  if (separator == std::string::npos) return {};
  // For "/a.jpg" the separator is at 0, and the folder is "/" rather than an empty path.
  const std::string folder = separator == 0 ? path.substr(0, 1) : path.substr(0, separator);
  fs::Dir dir = fs::kNoDir;
  if (fs_.OpenFolder(fs::kCurrentDir, folder, true, dir) != 0) return {};
  const fs::FolderHandle handle(fs_, dir);
  const std::string name = path.substr(separator + 1);
  std::vector<unsigned char> head;
  std::int64_t size = 0;
  for (const std::size_t limit : {kFirstHead, kLongestHead}) {
    if (fs_.ReadHead(dir, name, limit, head, size) != 0) return {};
    // A 100 KB file fits in the first 256 KB, so it is whole and is not read again with the longer
    // limit.
    const bool whole = size >= 0 && static_cast<std::uint64_t>(size) <= head.size();
    std::vector<unsigned char> picture = reader_->Preview(head.data(), head.size(), whole);
    // A JPEG without a thumbnail in its head has none further on.
    if (!picture.empty() || whole || IsJpeg(head)) return picture;
  }
  return {};
}

}  // namespace zelmor
