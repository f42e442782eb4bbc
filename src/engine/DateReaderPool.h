#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/CaptureDate.h"
#include "engine/DateReaderProtocol.h"

namespace zelmor {

namespace platform {
class ChildProcess;
}

// Capture dates read by reader processes (`program`, which serves the exchange of
// engine/DateReaderProtocol.h), so that a file that crashes or hangs the metadata library
// costs that file its date and nothing more. Each thread that asks has a reader of its
// own for the time of its exchange: the pool grows to as many as ask at once (one per
// date worker, and the walk). Requests asked together go in one exchange, so that the
// round trip of the pipe is paid once for many files.
//
// A reader that dies, or shows no progress within `limit`, is ended; the files it left
// unanswered are asked again one at a time, and one that costs a reader by itself is
// Unreadable. A
// reader that cannot be started (or does not greet as it should) is tried again for the
// next file; after a few such failures in a row the pool gives up and every file is
// Unreadable, which the report counts and names.
//
// The same readers hand out the previews photos keep of themselves (PreviewReader): a
// file whose preview costs its reader has none.
class DateReaderPool final : public CaptureDateReader, public PreviewReader {
 public:
  DateReaderPool(std::string program, std::chrono::milliseconds limit);
  ~DateReaderPool() override;
  DateReaderPool(const DateReaderPool&) = delete;
  DateReaderPool& operator=(const DateReaderPool&) = delete;

  CaptureResult Read(const unsigned char* data, std::size_t size, bool whole) const override;
  void ReadAll(const CaptureRequest* requests, std::size_t count, CaptureResult* results) const override;
  std::vector<unsigned char> Preview(const unsigned char* data, std::size_t size, bool whole) const override;

  // How many reader processes were ended or found dead so far, and how many started.
  std::size_t Replaced() const;
  std::size_t Started() const;

 private:
  struct Reader;
  Reader& Take() const;
  void Give(Reader& reader) const;
  // Asks `reader` for requests `first` to `count` - 1; returns how far it answered, all
  // of them unless the reader went (it is then replaced by the next exchange). `first`
  // and `failed` when no reader could be started.
  std::size_t Exchange(Reader& reader, const CaptureRequest* requests, std::size_t first, std::size_t count,
                       CaptureResult* results, bool& failed) const;
  bool StartReader(Reader& reader) const;
  // A reader started, unless starts fail in a row; false then.
  bool Started(Reader& reader) const;
  // Writes a request and the bytes it carries, showing progress as it goes; short ones
  // may wait for Flush.
  bool Send(Reader& reader, const CaptureRequest& request, ReaderAsk ask) const;
  bool Flush(Reader& reader) const;
  // Ends an exchange: true when the reader answered in time; one that went is replaced.
  bool Finish(Reader& reader, bool answered) const;
  void Arm(Reader& reader) const;
  void Disarm(Reader& reader) const;
  void Watch();

  const std::string program_;
  const std::chrono::milliseconds limit_;
  mutable std::mutex mutex_;
  mutable std::condition_variable watch_;  // a reader was armed, or stop
  mutable std::vector<std::unique_ptr<Reader>> readers_;
  mutable std::vector<Reader*> idle_;
  mutable std::size_t replaced_ = 0;
  mutable std::size_t started_ = 0;
  mutable int failedStarts_ = 0;  // in a row
  bool stopping_ = false;
  std::thread watcher_;
};

}  // namespace zelmor
