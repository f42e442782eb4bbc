#include "engine/platform/RecordFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zelmor::platform {

int RecordFile::Create(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return errno != 0 ? errno : EIO;
  // Held for the file's whole life: a reader can tell a journal being written from the
  // journal of a run that was killed.
  ::flock(fd, LOCK_EX | LOCK_NB);
  handle_ = fd;
  return 0;
}

bool RecordFileInUse(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

namespace {

// The byte of a record file that holds are taken on: far past any record, so that a
// hold never meets a write.
constexpr off_t kHoldByte = static_cast<off_t>(0x7fffffffffffff00LL);

}  // namespace

int RecordFileHold::Take(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return errno != 0 ? errno : EIO;
  // A lock of the open file, not of the process: two holds of one process meet too.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = kHoldByte;
  lock.l_len = 1;
  if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    const int err = errno == EAGAIN || errno == EACCES ? EBUSY : (errno != 0 ? errno : EIO);
    ::close(fd);
    return err;
  }
  handle_ = fd;
  return 0;
}

RecordFileHold::~RecordFileHold() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

bool RecordFile::MapChunkAt(std::int64_t offset) {
  const int fd = static_cast<int>(handle_);
  if (chunk_ != nullptr) ::munmap(chunk_, chunkSize_);
  chunk_ = nullptr;
  constexpr std::size_t kChunk = 1 << 20;
  const std::int64_t page = ::sysconf(_SC_PAGESIZE);
  chunkOffset_ = offset - offset % page;
  chunkSize_ = kChunk;
  // The room is allocated before it is mapped: a store into a mapped hole on a full disk
  // would kill the run with SIGBUS instead of failing a write.
  if (::posix_fallocate(fd, chunkOffset_, static_cast<off_t>(chunkSize_)) != 0) return false;
  void* map = ::mmap(nullptr, chunkSize_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, chunkOffset_);
  if (map == MAP_FAILED) {
    if (::ftruncate(fd, end_) != 0) Fail(errno);
    return false;
  }
  chunk_ = static_cast<char*>(map);
  return true;
}

int RecordFile::Append(std::string_view text) {
  if (handle_ < 0) return error_ != 0 ? error_ : EBADF;
  // After a failed append nothing more is written: a record past a missing one would
  // make the journal claim what it cannot.
  if (error_ != 0) return error_;
  std::size_t done = 0;
  while (done < text.size()) {
    const bool inChunk = chunk_ != nullptr && end_ >= chunkOffset_ &&
                         end_ < chunkOffset_ + static_cast<std::int64_t>(chunkSize_);
    if (!inChunk && !MapChunkAt(end_)) break;
    const std::size_t room = static_cast<std::size_t>(chunkOffset_ + static_cast<std::int64_t>(chunkSize_) - end_);
    const std::size_t n = std::min(room, text.size() - done);
    std::memcpy(chunk_ + (end_ - chunkOffset_), text.data() + done, n);
    done += n;
    end_ += static_cast<std::int64_t>(n);
  }
  if (done == text.size()) return 0;
  // No mapping: plain writes at the end.
  const char* p = text.data() + done;
  std::size_t left = text.size() - done;
  while (left > 0) {
    const ssize_t n = ::pwrite(static_cast<int>(handle_), p, left, end_);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(errno);
      return error_;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
    end_ += n;
  }
  return 0;
}

void RecordFile::Sync() {
  if (handle_ >= 0 && ::fdatasync(static_cast<int>(handle_)) != 0) Fail(errno);
}

void RecordFile::Close() {
  if (handle_ < 0) return;
  const int fd = static_cast<int>(handle_);
  if (chunk_ != nullptr) ::munmap(chunk_, chunkSize_);
  chunk_ = nullptr;
  // The mapped room past the last record goes.
  if (::ftruncate(fd, end_) != 0) Fail(errno);
  Sync();
  ::close(fd);
  handle_ = -1;
}

}  // namespace zelmor::platform
