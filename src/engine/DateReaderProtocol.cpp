#include "engine/DateReaderProtocol.h"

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

int ServeCaptureDates(const CaptureDateReader& reader, const PreviewReader& previews) {
  platform::ParentPipe pipe;
  if (!platform::TakeParentPipe(pipe)) return 2;
  if (!platform::WritePipe(pipe, &kDateReaderHello, sizeof kDateReaderHello)) return 2;
  std::vector<unsigned char> bytes;
  // The answers to requests that came together go together, once no more requests wait:
  // the program that asked is woken once for them.
  std::vector<DateAnswer> answers;
  for (;;) {
    DateRequest request;
    // The end of the pipe: the run is over, or the program that started this one went.
    if (!platform::ReadPipe(pipe, &request, sizeof request)) return 0;
    if (request.size > kDateRequestMost) return 2;
    bytes.resize(request.size);
    if (!platform::ReadPipe(pipe, bytes.data(), bytes.size())) return 0;
    if (request.ask == static_cast<std::uint8_t>(ReaderAsk::Preview)) {
      std::vector<unsigned char> picture = previews.Preview(bytes.data(), bytes.size(), request.whole != 0);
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
    answers.push_back(AnswerOf(reader.Read(bytes.data(), bytes.size(), request.whole != 0)));
    if (platform::PipeHasInput(pipe)) continue;
    if (!platform::WritePipe(pipe, answers.data(), answers.size() * sizeof(DateAnswer))) return 0;
    answers.clear();
  }
}

}  // namespace zelmor
