#include "engine/DateReaderPool.h"

#include <algorithm>
#include <vector>

#include "engine/DateReaderProtocol.h"
#include "engine/platform/ChildProcess.h"

namespace zelmor {

namespace {

using Clock = std::chrono::steady_clock;
constexpr Clock::time_point kUnarmed = Clock::time_point::max();

// Starts that fail in a row before the pool stops trying: the reader program is broken
// or cannot run here, and every further file would only wait for it to fail again.
constexpr int kStartsTried = 3;

// A long file goes in pieces, each of which the reader's progress lets through: a
// reader still reading it is not taken for one that hangs.
constexpr std::size_t kWritePiece = 64 * 1024;

}  // namespace

struct DateReaderPool::Reader {
  std::unique_ptr<platform::ChildProcess> process;
  // Under the pool's lock: when the watcher ends the process unless it answers first,
  // and whether it did end it.
  Clock::time_point deadline = kUnarmed;
  bool killed = false;
  // Kept from exchange to exchange: the requests not written yet, the answers being read.
  std::vector<unsigned char> frames;
  std::vector<DateAnswer> answers;
};

DateReaderPool::DateReaderPool(std::string program, std::chrono::milliseconds limit)
    : program_(std::move(program)), limit_(limit) {
  watcher_ = std::thread([this] { Watch(); });
}

DateReaderPool::~DateReaderPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  watch_.notify_all();
  watcher_.join();
}

CaptureResult DateReaderPool::Read(const unsigned char* data, std::size_t size, bool whole) const {
  const CaptureRequest request{data, size, whole};
  CaptureResult result;
  ReadAll(&request, 1, &result);
  return result;
}

void DateReaderPool::ReadAll(const CaptureRequest* requests, std::size_t count, CaptureResult* results) const {
  Reader& reader = Take();
  bool failed = false;
  std::size_t at = Exchange(reader, requests, 0, count, results, failed);
  // A reader went during the exchange, maybe with answers it had not written: the files
  // not answered are asked one at a time, each by itself, and one that costs a reader on
  // its own has no date. When one alone was left unanswered, that one did.
  if (at + 1 == count && !failed) results[at++] = CaptureResult{CaptureLook::Unreadable, {}};
  for (; at < count && !failed; ++at) {
    if (Exchange(reader, requests, at, at + 1, results, failed) == at) {
      results[at] = CaptureResult{CaptureLook::Unreadable, {}};
    }
  }
  for (; at < count; ++at) results[at] = CaptureResult{CaptureLook::Unreadable, {}};
  Give(reader);
}

std::size_t DateReaderPool::Replaced() const {
  std::lock_guard lock(mutex_);
  return replaced_;
}

std::size_t DateReaderPool::Started() const {
  std::lock_guard lock(mutex_);
  return started_;
}

DateReaderPool::Reader& DateReaderPool::Take() const {
  std::lock_guard lock(mutex_);
  if (!idle_.empty()) {
    Reader* reader = idle_.back();
    idle_.pop_back();
    return *reader;
  }
  readers_.push_back(std::make_unique<Reader>());
  return *readers_.back();
}

void DateReaderPool::Give(Reader& reader) const {
  std::lock_guard lock(mutex_);
  idle_.push_back(&reader);
}

void DateReaderPool::Arm(Reader& reader) const {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    wake = reader.deadline == kUnarmed;
    reader.deadline = Clock::now() + limit_;
  }
  // The watcher sleeps until its earliest deadline, or for good when none is armed: a
  // later deadline than those it knows needs no wake-up.
  if (wake) watch_.notify_all();
}

bool DateReaderPool::StartReader(Reader& reader) const {
  {
    std::lock_guard lock(mutex_);
    if (failedStarts_ >= kStartsTried) return false;
  }
  bool started = platform::ChildProcess::Start(program_, reader.process) == 0;
  if (started) {
    // Its greeting says it is our reader and its library is set up; one that hangs on
    // the way is ended like any other.
    Arm(reader);
    std::uint64_t hello = 0;
    started = reader.process->Read(&hello, sizeof hello) && hello == kDateReaderHello;
    std::lock_guard lock(mutex_);
    reader.deadline = kUnarmed;
    reader.killed = false;
  }
  if (!started) reader.process.reset();
  std::lock_guard lock(mutex_);
  if (started) {
    failedStarts_ = 0;
    ++started_;
  } else {
    ++failedStarts_;
  }
  return started;
}

std::size_t DateReaderPool::Exchange(Reader& reader, const CaptureRequest* requests, std::size_t first,
                                     std::size_t count, CaptureResult* results, bool& failed) const {
  if (!Started(reader)) {
    failed = true;
    return first;
  }
  platform::ChildProcess& process = *reader.process;
  Arm(reader);
  // Every request is written before the answers are read: the answers are small, and the
  // pipe holds those of a whole batch while the reader works through it.
  std::size_t written = first;
  bool sent = true;
  for (; written < count && sent; ++written) sent = Send(reader, requests[written], ReaderAsk::Date);
  if (sent) Flush(reader);
  // The answers to what was written, as they come; those a reader gave before it went
  // are in the pipe still.
  std::vector<DateAnswer>& answers = reader.answers;
  answers.resize(written - first);
  auto* bytes = reinterpret_cast<unsigned char*>(answers.data());
  const std::size_t expected = answers.size() * sizeof(DateAnswer);
  std::size_t got = 0;
  std::size_t answered = first;
  bool astray = false;
  while (answered < written && !astray) {
    const std::size_t n = process.ReadSome(bytes + got, expected - got);
    if (n == 0) break;
    got += n;
    Arm(reader);
    // An answer no reader of ours would give: it went astray, and is ended.
    for (; answered < first + got / sizeof(DateAnswer); ++answered) {
      astray = !ResultOf(answers[answered - first], results[answered]);
      if (astray) break;
    }
  }
  return Finish(reader, answered == count) ? count : answered;
}

bool DateReaderPool::Started(Reader& reader) const {
  while (reader.process == nullptr) {
    if (!StartReader(reader)) {
      std::lock_guard lock(mutex_);
      if (failedStarts_ >= kStartsTried) return false;
    }
  }
  return true;
}

bool DateReaderPool::Send(Reader& reader, const CaptureRequest& request, ReaderAsk ask) const {
  DateRequest head;
  head.size = static_cast<std::uint32_t>(std::min<std::size_t>(request.size, kDateRequestMost));
  head.whole = request.whole && head.size == request.size ? 1 : 0;
  head.ask = static_cast<std::uint8_t>(ask);
  // Short requests wait in `frames` and go together, a piece at a time, so that the reader
  // is woken once for many files; a long one goes from where it lies.
  std::vector<unsigned char>& frames = reader.frames;
  const auto* headBytes = reinterpret_cast<const unsigned char*>(&head);
  frames.insert(frames.end(), headBytes, headBytes + sizeof head);
  if (head.size <= kWritePiece) {
    frames.insert(frames.end(), request.data, request.data + head.size);
    return frames.size() < kWritePiece || Flush(reader);
  }
  bool sent = Flush(reader);
  for (std::size_t at = 0; sent && at < head.size; at += kWritePiece) {
    sent = reader.process->Write(request.data + at, std::min<std::size_t>(kWritePiece, head.size - at));
    Arm(reader);
  }
  return sent;
}

bool DateReaderPool::Flush(Reader& reader) const {
  const bool sent = reader.frames.empty() || reader.process->Write(reader.frames.data(), reader.frames.size());
  reader.frames.clear();
  Arm(reader);
  return sent;
}

bool DateReaderPool::Finish(Reader& reader, bool answered) const {
  bool killed = false;
  {
    std::lock_guard lock(mutex_);
    reader.deadline = kUnarmed;
    killed = reader.killed;
    reader.killed = false;
  }
  if (answered && !killed) return true;
  // The reader went, or was ended: the next exchange starts another.
  reader.process.reset();
  reader.frames.clear();
  std::lock_guard lock(mutex_);
  ++replaced_;
  return false;
}

std::vector<unsigned char> DateReaderPool::Preview(const unsigned char* data, std::size_t size, bool whole) const {
  Reader& reader = Take();
  std::vector<unsigned char> picture;
  if (Started(reader)) {
    Arm(reader);
    bool answered = Send(reader, CaptureRequest{data, size, whole}, ReaderAsk::Preview) && Flush(reader);
    PreviewAnswer answer;
    answered = answered && reader.process->Read(&answer, sizeof answer) && answer.size <= kPreviewMost;
    if (answered) {
      picture.resize(answer.size);
      answered = picture.empty() || reader.process->Read(picture.data(), picture.size());
    }
    if (!Finish(reader, answered)) picture.clear();
  }
  Give(reader);
  return picture;
}

void DateReaderPool::Watch() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    const Clock::time_point now = Clock::now();
    Clock::time_point next = kUnarmed;
    for (const auto& reader : readers_) {
      if (reader->deadline == kUnarmed) continue;
      if (reader->deadline <= now) {
        reader->process->Kill();
        reader->killed = true;
        reader->deadline = kUnarmed;
      } else {
        next = std::min(next, reader->deadline);
      }
    }
    if (next == kUnarmed) {
      watch_.wait(lock);
    } else {
      watch_.wait_until(lock, next);
    }
  }
}

}  // namespace zelmor
