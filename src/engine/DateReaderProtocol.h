#pragma once

#include <cstdint>

#include "engine/CaptureDate.h"

// What the program that moves files and its date readers (engine/DateReaderPool.h) say
// over their pipe. Both ends are built from the same sources, so the frames are the
// structures themselves.
namespace zelmor {

// The reader's first words once its metadata library is set up: it is the program it
// should be, of this very build of the exchange.
inline constexpr std::uint64_t kDateReaderHello = 0x32724472656c655aULL;  // "ZelerDr2"

// What a request asks of a file's head.
enum class ReaderAsk : std::uint8_t { Date = 0, Preview = 1 };

// A file's head, followed by its `size` bytes.
struct DateRequest {
  std::uint32_t size = 0;
  std::uint8_t whole = 0;
  std::uint8_t ask = 0;  // a ReaderAsk
  std::uint8_t unused[2] = {};
};

// The answer to a request for a preview, alone and at once (the date answers still
// waiting go first): followed by `size` bytes of a JPEG, at most kPreviewMost; 0: none.
struct PreviewAnswer {
  std::uint32_t size = 0;
  std::uint32_t unused = 0;
};

// What the reader found, one for each request, in their order; those of requests that
// came together are written together once no more requests wait, so that a reader that
// goes may take the answers it had not written yet with it.
struct DateAnswer {
  std::uint8_t look = 0;  // a CaptureLook other than Unreadable
  std::uint8_t unused[3] = {};
  std::int32_t when[6] = {};  // year, month, day, hour, minute, second
  std::uint32_t head = 0;
};

// A request is never larger: the walk hands a reader at most this much of a file.
inline constexpr std::uint32_t kDateRequestMost = 64u * 1024 * 1024;

DateAnswer AnswerOf(const CaptureResult& result);
// The result an answer gives; false when it is none a reader would give (a reader gone
// astray, or not ours).
bool ResultOf(const DateAnswer& answer, CaptureResult& result);

// The reader's side: answers the requests on its standard input until the pipe ends.
// Returns the process's exit status.
int ServeCaptureDates(const CaptureDateReader& reader, const PreviewReader& previews);

}  // namespace zelmor
