#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zelmor::platform {

// A file that grows by whole records, each in the system's hands as soon as it is
// appended, so that a killed process leaves every record it appended. On Linux records
// go into a shared mapping of the file, without a system call per record; the mapped
// room past the last record reads as NUL bytes until the file is closed, so readers stop
// at the first NUL.
class RecordFile {
 public:
  RecordFile() = default;
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;
  ~RecordFile() { Close(); }

  // Creates a new file that only its owner may read; EEXIST when the name is taken. The
  // file is held as in use until it is closed or its process ends (RecordFileInUse).
  int Create(const std::string& path);
  // 0 once the text is in the system's hands, else the reason (the first error stays).
  int Append(std::string_view text);
  // Makes what was appended so far durable.
  void Sync();
  // Gives back the room past the last record, makes the file durable and closes it.
  void Close();
  // The first error of an append or a sync, or 0.
  int Error() const { return error_; }

 private:
  bool MapChunkAt(std::int64_t offset);
  void Fail(int error) {
    if (error_ == 0) error_ = error;
  }

  std::intptr_t handle_ = -1;
  int error_ = 0;
  std::int64_t end_ = 0;          // where the next record goes
  char* chunk_ = nullptr;         // the mapped part of the file
  std::int64_t chunkOffset_ = 0;  // its place in the file
  std::size_t chunkSize_ = 0;
};

// Whether a process is writing the record file at `path` now.
bool RecordFileInUse(const std::string& path);

// A hold on a record file that one process at a time may have, for as long as the object
// lives (an undo of the run the file records): a lock of its own, which neither the
// writer's hold nor reading the file meets.
class RecordFileHold {
 public:
  RecordFileHold() = default;
  RecordFileHold(const RecordFileHold&) = delete;
  RecordFileHold& operator=(const RecordFileHold&) = delete;
  ~RecordFileHold();
  // 0 once held; EBUSY while another process holds it; else why it cannot be had.
  int Take(const std::string& path);

 private:
  std::intptr_t handle_ = -1;
};

}  // namespace zelmor::platform
