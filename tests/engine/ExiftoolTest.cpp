// The capture dates this program reads, held equal to those of exiftool, a reader made
// by others in another language, on every sample photo and on videos made by ffmpeg in
// every brand.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/CaptureDate.h"
#include "engine/FileDate.h"
#include "engine/fs/NativeFileSystem.h"
#include "support/Photos.h"
#include "support/Process.h"
#include "support/TempTree.h"

namespace zelmor {
namespace {

// exiftool's groups and tags for the dates this program reads, in the order it takes
// them: the camera's DateTimeOriginal (Canon's CRW keeps it in a block of its own), else
// DateTimeDigitized (exiftool's CreateDate), else a video's movie header time.
const char* const kTags[] = {"ExifIFD:DateTimeOriginal", "CanonRaw:DateTimeOriginal", "ExifIFD:CreateDate",
                             "QuickTime:CreateDate"};

bool OnTheCalendar(int y, int m, int d, int hh, int mm, int ss) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 1 || m < 1 || m > 12 || d < 1 || hh > 23 || mm > 59 || ss > 60 || hh < 0 || mm < 0 || ss < 0) return false;
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= days[m - 1] + (m == 2 && leap ? 1 : 0);
}

// exiftool's date ("2019:07:04 21:05:09"; a video's in UTC, as its movie header keeps
// it), as "YYYY-MM-DDTHH:MM:SS" on the local clock; empty when it gives none, or one that
// no clock shows ("0000:00:00 00:00:00", also a video's time left unset; a day not on the
// calendar).
std::string ExiftoolDate(const nlohmann::json& file) {
  for (const char* tag : kTags) {
    const auto it = file.find(tag);
    if (it == file.end() || !it->is_string()) continue;
    const std::string text = it->get<std::string>();
    int y = 0, m = 0, d = 0, hh = 0, mm = 0, ss = 0;
    if (std::sscanf(text.c_str(), "%4d:%2d:%2d %2d:%2d:%2d", &y, &m, &d, &hh, &mm, &ss) != 6) continue;
    if (!OnTheCalendar(y, m, d, hh, mm, ss)) continue;
    if (std::string(tag).rfind("QuickTime:", 0) == 0) {
      std::tm utc{};
      utc.tm_year = y - 1900;
      utc.tm_mon = m - 1;
      utc.tm_mday = d;
      utc.tm_hour = hh;
      utc.tm_min = mm;
      utc.tm_sec = ss;
      const std::time_t t = ::timegm(&utc);
      std::tm local{};
      ::localtime_r(&t, &local);
      y = local.tm_year + 1900, m = local.tm_mon + 1, d = local.tm_mday;
      hh = local.tm_hour, mm = local.tm_min, ss = local.tm_sec;
    }
    char out[32];
    std::snprintf(out, sizeof out, "%04d-%02d-%02dT%02d:%02d:%02d", y, m, d, hh, mm, ss);
    return out;
  }
  return {};
}

// What exiftool says of each file, by its path.
std::map<std::string, std::string> Exiftool(const std::vector<std::string>& paths) {
  std::vector<std::string> args = {"/usr/bin/exiftool", "-j", "-G1"};
  for (const char* tag : kTags) args.push_back(std::string("-") + tag);
  args.insert(args.end(), paths.begin(), paths.end());
  const test::ProcessResult r = test::RunProcess(args);
  // exiftool ends with 1 when a file has no tag asked for.
  EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 1) << "exiftool (scripts/setup.sh installs it): " << r.err;
  std::map<std::string, std::string> dates;
  const nlohmann::json all = nlohmann::json::parse(r.out, nullptr, false);
  if (!all.is_array()) {
    ADD_FAILURE() << "exiftool gave no list: " << r.out << r.err;
    return dates;
  }
  for (const nlohmann::json& file : all) dates[file.value("SourceFile", "")] = ExiftoolDate(file);
  return dates;
}

// This program's date of each file, in the same form.
std::map<std::string, std::string> Zelmor(const std::vector<std::string>& paths) {
  const auto reader = MakeCaptureDateReader();
  fs::NativeFileSystem fs;
  std::map<std::string, std::string> dates;
  for (const std::string& path : paths) {
    FileDate date;
    EXPECT_EQ(ReadFileDate(fs, reader.get(), fs::kCurrentDir, path, date), 0) << path;
    dates[path] = date.origin == DateOrigin::Capture ? LocalDateText(date) : std::string();
  }
  return dates;
}

void ExpectEqual(const std::vector<std::string>& paths) {
  const auto theirs = Exiftool(paths);
  const auto ours = Zelmor(paths);
  ASSERT_EQ(theirs.size(), paths.size());
  for (const std::string& path : paths) {
    const auto it = theirs.find(path);
    ASSERT_NE(it, theirs.end()) << path;
    EXPECT_EQ(ours.at(path), it->second) << path;
  }
}

TEST(Exiftool, EverySamplePhotoHasTheDateExiftoolReads) {
  std::vector<std::string> paths;
  for (const auto& e : std::filesystem::recursive_directory_iterator(test::PhotoPath(""))) {
    if (e.is_regular_file() && e.path().extension() != ".md") paths.push_back(e.path().generic_string());
  }
  ASSERT_GE(paths.size(), 35u);
  ExpectEqual(paths);
}

// Sets the process's time zone, which exiftool started from it takes too, for one test.
class Zone {
 public:
  explicit Zone(const char* zone) {
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~Zone() {
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
  }
};

TEST(Exiftool, VideosOfEveryBrandHaveTheDateExiftoolReads) {
  test::TempTree tree;
  std::vector<std::string> paths;
  const struct {
    const char* name;
    std::vector<std::string> options;
  } kinds[] = {
      {"a.mp4", {}},
      {"b.mp4", {"-brand", "mp42"}},
      {"c.m4v", {}},
      {"d.3gp", {}},
      {"e.3g2", {}},
      {"f.mov", {}},
      {"g.mp4", {"-movflags", "+faststart"}},
      {"h.mov", {"-movflags", "+faststart"}},
  };
  // Made in summer and in winter, and one without a time.
  const char* const times[] = {"creation_time=2019-07-04T21:05:09Z", "creation_time=2023-12-31T23:30:00Z", nullptr};
  int n = 0;
  for (const auto& kind : kinds) {
    for (const char* time : times) {
      const std::string path = tree.Path(std::to_string(n++) + kind.name);
      std::vector<std::string> args = {"/usr/bin/ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                       "testsrc=duration=2:size=160x120:rate=10", "-c:v", "mpeg4", "-q:v", "2"};
      if (time != nullptr) args.insert(args.end(), {"-metadata", time});
      args.insert(args.end(), kind.options.begin(), kind.options.end());
      args.push_back(path);
      const test::ProcessResult made = test::RunProcess(args);
      ASSERT_EQ(made.exitCode, 0) << "ffmpeg (scripts/setup.sh installs it): " << made.err;
      paths.push_back(path);
    }
  }
  for (const char* zone : {"Europe/Berlin", "Pacific/Kiritimati", "America/Adak"}) {
    SCOPED_TRACE(zone);
    Zone z(zone);
    ExpectEqual(paths);
    // The test reached the videos' dates: all but those made without a time have one.
    std::size_t dated = 0;
    for (const auto& [path, date] : Zelmor(paths)) dated += date.empty() ? 0u : 1u;
    EXPECT_EQ(dated, paths.size() * 2 / 3);
  }
}

}  // namespace
}  // namespace zelmor
