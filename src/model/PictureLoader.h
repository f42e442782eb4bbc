#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/CaptureDate.h"
#include "engine/fs/FileSystem.h"

namespace zelmor {

// Reads the previews of the photos in a list's rows on a thread of its own, so that the
// window never waits for a disk or a reader: the window asks for the rows it shows, the
// newest asks first, and gets each preview's JPEG bytes (none when the file has none, or
// reading it failed) through `done`, on the loader's thread. Asks that the window scrolled
// past are dropped unread once more than kPicturesWaiting wait, told to `done` as not read
// (on the thread that asked), so that the window asks again for a row it shows again. The file's head is read through the file-system layer and handed to a
// reader process (`reader`), which alone parses it.
class PictureLoader {
 public:
  using Done = std::function<void(std::size_t row, std::vector<unsigned char> jpeg, bool read)>;
  static constexpr std::size_t kPicturesWaiting = 64;

  // No reader (a build without one): every row has no picture.
  PictureLoader(std::unique_ptr<PreviewReader> reader, fs::FileSystem& fs, Done done);
  ~PictureLoader();
  PictureLoader(const PictureLoader&) = delete;
  PictureLoader& operator=(const PictureLoader&) = delete;

  // Row `row` shows the file at `path`. An ask for a row already waiting moves it first.
  void Ask(std::size_t row, const std::string& path);

 private:
  struct Asked {
    std::size_t row;
    std::string path;
  };
  void Serve();
  std::vector<unsigned char> Read(const std::string& path) const;

  std::unique_ptr<PreviewReader> reader_;
  fs::FileSystem& fs_;
  Done done_;
  std::mutex mutex_;
  std::condition_variable asked_;
  std::vector<Asked> waiting_;  // the newest last
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace zelmor
