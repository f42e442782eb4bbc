// zelmor-dates: the date reader. The programs that move files start it and hand it the
// heads of files over a pipe (engine/DateReaderProtocol.h); it answers with their capture
// dates, or the previews the photos keep of themselves. The metadata library runs here alone, where a damaged file that crashes or hangs
// it costs that file's date and not the run.
#include "capturedate/Exiv2CaptureDateReader.h"
#include "capturedate/Exiv2PreviewReader.h"
#include "engine/DateReaderProtocol.h"

int main() {
  const auto reader = zelmor::MakeExiv2CaptureDateReader(zelmor::JpegReading::ExifBlockFirst);
  const auto previews = zelmor::MakeExiv2PreviewReader();
  return zelmor::ServeCaptureDates(*reader, *previews);
}
