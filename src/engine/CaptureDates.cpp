#include <chrono>

#include "engine/CaptureDate.h"
#include "engine/DateReaderPool.h"
#include "engine/platform/Platform.h"

// The reader program's name and where it is installed, seen from the folder of the
// programs (set by the build).
#ifndef ZELMOR_DATE_READER_NAME
#error "ZELMOR_DATE_READER_NAME is set by the build"
#endif
#ifndef ZELMOR_DATE_READER_FROM_PROGRAM
#error "ZELMOR_DATE_READER_FROM_PROGRAM is set by the build"
#endif

namespace zelmor {

namespace {

// Longer than any file takes to read, on a slow machine under a sanitizer, and short
// enough that a file that hangs its reader costs the run little.
constexpr std::chrono::seconds kReaderTimeLimit{10};

// Beside the program (the Windows folder), else in the folder it is installed in from
// the programs' (the Linux packages; the build tree is laid out the same).
std::string DateReaderProgram() {
  const std::string folder = platform::ProgramFolder();
  if (folder.empty()) return {};
  for (const std::string& path :
       {platform::JoinPath(folder, ZELMOR_DATE_READER_NAME),
        platform::JoinPath(platform::JoinPath(folder, ZELMOR_DATE_READER_FROM_PROGRAM), ZELMOR_DATE_READER_NAME)}) {
    platform::FileFacts facts;
    if (platform::LookAt(path, facts) == 0 && facts.regularFile) return platform::NativeSeparators(path);
  }
  return {};
}

}  // namespace

std::unique_ptr<CaptureDateReader> MakeCaptureDateReader() {
  std::string program = DateReaderProgram();
  if (program.empty()) return nullptr;
  return std::make_unique<DateReaderPool>(std::move(program), kReaderTimeLimit);
}

std::unique_ptr<PreviewReader> MakePreviewReader() {
  std::string program = DateReaderProgram();
  if (program.empty()) return nullptr;
  return std::make_unique<DateReaderPool>(std::move(program), kReaderTimeLimit);
}

bool CaptureDatesBuilt() { return !DateReaderProgram().empty(); }

}  // namespace zelmor
