#include "engine/DateReaderProtocol.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "engine/platform/ChildProcess.h"

namespace zelmor {

DateAnswer AnswerOf(const CaptureResult& result) {
  DateAnswer answer;
  answer.look = static_cast<std::uint8_t>(result.look);
  const WallClock& w = result.when;
  const std::int32_t when[6] = {w.year, w.month, w.day, w.hour, w.minute, w.second};
  for (int i = 0; i < 6; ++i) answer.when[i] = when[i];
  answer.head = static_cast<std::uint32_t>(result.head);
  return answer;
}

bool ResultOf(const DateAnswer& answer, CaptureResult& result) {
  switch (static_cast<CaptureLook>(answer.look)) {
    case CaptureLook::Found:
    case CaptureLook::Absent:
    case CaptureLook::NeedWhole:
    case CaptureLook::NeedHead:
      break;
    default:
      return false;
  }
  if (answer.head > kCaptureHeadBytes) return false;
  result.look = static_cast<CaptureLook>(answer.look);
  result.when = WallClock{answer.when[0], answer.when[1], answer.when[2], answer.when[3], answer.when[4], answer.when[5]};
  result.head = answer.head;
  return true;
}

namespace {

// What the program that asked has written and this reader has not taken yet: read in as
// much as waits at a time, so that a batch of requests costs one read, not two a file.
class Requests {
 public:
  explicit Requests(const platform::ParentPipe& pipe) : pipe_(pipe), bytes_(kReadAtOnce) {}

  // At least `size` bytes wait at Next(), or false at the end of the pipe.
  bool Have(std::size_t size) {
    if (end_ - start_ >= size) return true;
    // What waits moves to the front; the buffer is never made smaller: the next long file
    // needs as much again.
    std::memmove(bytes_.data(), bytes_.data() + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
    if (bytes_.size() < size) bytes_.resize(size);
    while (end_ < size) {
      const std::size_t n = platform::ReadPipeSome(pipe_, bytes_.data() + end_, bytes_.size() - end_);
      if (n == 0) return false;
      end_ += n;
    }
    return true;
  }
  const unsigned char* Next() const { return bytes_.data() + start_; }
  void Take(std::size_t size) { start_ += size; }
  // Whether another request waits, here or in the pipe.
  bool More() const { return end_ > start_ || platform::PipeHasInput(pipe_); }

 private:
  static constexpr std::size_t kReadAtOnce = 256 * 1024;
  const platform::ParentPipe& pipe_;
  std::vector<unsigned char> bytes_;
  std::size_t start_ = 0;
  std::size_t end_ = 0;
};

}  // namespace

int ServeCaptureDates(const CaptureDateReader& reader, const PreviewReader& previews) {
  platform::ParentPipe pipe;
  if (!platform::TakeParentPipe(pipe)) return 2;
  if (!platform::WritePipe(pipe, &kDateReaderHello, sizeof kDateReaderHello)) return 2;
  Requests requests(pipe);
  // The answers to requests that came together go together, once no more requests wait:
  // the program that asked is woken once for them.
  std::vector<DateAnswer> answers;
  for (;;) {
    DateRequest request;
    // The end of the pipe: the run is over, or the program that started this one went.
    if (!requests.Have(sizeof request)) return 0;
    std::memcpy(&request, requests.Next(), sizeof request);
    requests.Take(sizeof request);
    if (request.size > kDateRequestMost) return 2;
    if (!requests.Have(request.size)) return 0;
    const unsigned char* bytes = requests.Next();
    requests.Take(request.size);
    if (request.ask == static_cast<std::uint8_t>(ReaderAsk::Preview)) {
      std::vector<unsigned char> picture = previews.Preview(bytes, request.size, request.whole != 0);
      if (picture.size() > kPreviewMost) picture.clear();
      PreviewAnswer answer;
      answer.size = static_cast<std::uint32_t>(picture.size());
      if (!answers.empty() && !platform::WritePipe(pipe, answers.data(), answers.size() * sizeof(DateAnswer))) return 0;
      answers.clear();
      if (!platform::WritePipe(pipe, &answer, sizeof answer)) return 0;
      if (!picture.empty() && !platform::WritePipe(pipe, picture.data(), picture.size())) return 0;
      continue;
    }
    if (request.ask != static_cast<std::uint8_t>(ReaderAsk::Date)) return 2;
    answers.push_back(AnswerOf(reader.Read(bytes, request.size, request.whole != 0)));
    if (requests.More()) continue;
    if (!platform::WritePipe(pipe, answers.data(), answers.size() * sizeof(DateAnswer))) return 0;
    answers.clear();
  }
}

}  // namespace zelmor
