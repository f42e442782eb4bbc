#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "capturedate/ExifOriginalDate.h"
#include "capturedate/Exiv2CaptureDateReader.h"
#include "capturedate/JpegExif.h"
#include "engine/CaptureDate.h"
#include "engine/DatesAhead.h"
#include "engine/FileDate.h"
#include "engine/fs/NativeFileSystem.h"
#include "engine/platform/Platform.h"
#include "support/ForwardingFileSystem.h"
#include "support/Photos.h"
#include "support/TempTree.h"
#include "support/WalkHarness.h"

namespace zelmor {
namespace {

using test::WalkHarness;
using Files = std::vector<std::string>;

// Zones to read capture times in, with their offset from UTC in January, in hours.
struct Zone {
  const char* name;
  int januaryOffset;
};
constexpr Zone kZones[] = {{"Pacific/Kiritimati", 14}, {"America/Adak", -10}, {"UTC", 0}, {"Europe/Berlin", 1}};

// The local clock at 2024-01-15 12:00 UTC, as the day and hour: which zone is in effect.
std::pair<int, int> LocalJanuaryNoon() {
  platform::CalendarTime t;
  if (!platform::UtcToLocalTime(1705320000, t)) return {0, -1};
  return {t.day, t.hour};
}

#ifdef _WIN32
// A Windows process keeps the zone it started in, which Wine takes from TZ: the tests in
// other zones are runs of their own (tests/CMakeLists.txt).
class ZoneFor {
 public:
  explicit ZoneFor(const char*) {}
};
bool ZoneCanBeSet(const char* zone) {
  const char* tz = std::getenv("TZ");
  return tz != nullptr && std::string(tz) == zone;
}
#else
// Sets the process's time zone for one test and puts the usual one back.
class ZoneFor {
 public:
  explicit ZoneFor(const char* zone) {
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ZoneFor() {
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
  }
};
bool ZoneCanBeSet(const char*) { return true; }
#endif

// A UTC time on the local clock, as a video's creation time is shown.
WallClock OnLocalClock(std::int64_t utc) {
  platform::CalendarTime t;
  if (!platform::UtcToLocalTime(utc, t)) return {};
  return WallClock{t.year, t.month, t.day, t.hour, t.minute, t.second};
}

TEST(CaptureDate, ReadsTheRecordedDateElseFallsBack) {
  ASSERT_TRUE(CaptureDatesBuilt());
  const auto reader = MakeCaptureDateReader();
  fs::NativeFileSystem fs;
  const struct {
    const char* file;
    bool found;
    WallClock when;
  } cases[] = {
      {"exif-org/kodak-dc210.jpg", true, {2000, 10, 26, 16, 46, 51}},
      {"exif-org/sony-d700.jpg", true, {1998, 12, 1, 14, 22, 36}},
      {"other/Canon_40D.jpg", true, {2008, 5, 30, 15, 56, 1}},
      // Its metadata is found only when the file is read whole, past the head.
      {"other/IMG_5195.HEIC", true, {2021, 4, 11, 15, 47, 53}},
      // A phone's HEIF photo whose colour profile cannot be read: its Exif block can.
      {"other/galaxy_s24fe.heic", true, {2025, 5, 9, 11, 38, 44}},
      // An MP4 of the brand phones write, its movie header after the media data:
      // 2017-02-22 08:20:28 UTC.
      {"other/with-gps.mp4", true, OnLocalClock(1487751628)},
      {"other/Reagan.tiff", true, {2004, 6, 21, 23, 37, 53}},
      {"raw/IMG_1361.dng", true, {2020, 12, 29, 14, 24, 45}},
      {"raw/Canon-R6-pruned.CR3", true, {2021, 5, 12, 12, 21, 21}},
      // exiv2 takes a RIFF file, whatever its name, for a video and reads no date from
      // it; on this one it writes past a buffer, in a reader process of its own.
      {"hostile/riff_overflow.wav", false, {}},
      {"broken/87_OSError.jpg", true, {2005, 12, 14, 14, 39, 47}},
      // XMP dates and files without any date: the creation time stands in.
      {"other/no_exif.jpg", false, {}},
      {"exif-org/olympus-d320l.jpg", false, {}},
      {"exif-org/sony-powershota5.jpg", false, {}},
      {"broken/image01551.jpg", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    FileDate date;
    ASSERT_EQ(ReadFileDate(fs, reader.get(), fs::kCurrentDir, test::PhotoPath(c.file), date), 0);
    EXPECT_EQ(date.origin == DateOrigin::Capture, c.found);
    EXPECT_EQ(date.fellBack, !c.found);
    if (c.found) {
      EXPECT_EQ(date.captured, c.when);
    } else {
      EXPECT_GT(date.created.sec, 0);
    }
  }
  // Without a reader, the creation time alone, and nothing fell back.
  FileDate created;
  ASSERT_EQ(ReadFileDate(fs, nullptr, fs::kCurrentDir, test::PhotoPath("other/Canon_40D.jpg"), created), 0);
  EXPECT_EQ(created.origin, DateOrigin::Created);
  EXPECT_FALSE(created.fellBack);
}

TEST(CaptureDate, ADayNotOnTheCalendarIsNoDate) {
  // A camera whose clock shows a day the calendar lacks recorded no date: the file is not
  // carried over into the next month, it falls back like one without any.
  ASSERT_TRUE(CaptureDatesBuilt());
  const auto reader = MakeCaptureDateReader();
  fs::NativeFileSystem fs;
  const struct {
    const char* recorded;
    bool found;
  } cases[] = {
      {"2023:02:29 10:00:00", false}, {"2024:02:29 10:00:00", true}, {"2100:02:29 10:00:00", false},
      {"2000:02:29 10:00:00", true},  {"2023:04:31 10:00:00", false}, {"2023:12:31 10:00:00", true},
      {"2023:13:01 10:00:00", false}, {"2023:01:00 10:00:00", false},
  };
  test::TempTree tree;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.recorded);
    tree.File("photo.jpg", test::PhotoWithDate("other/Canon_40D.jpg", "2008:05:30 15:56:01", c.recorded));
    FileDate date;
    ASSERT_EQ(ReadFileDate(fs, reader.get(), fs::kCurrentDir, tree.Path("photo.jpg"), date), 0);
    EXPECT_EQ(date.origin == DateOrigin::Capture, c.found);
    EXPECT_EQ(date.fellBack, !c.found);
  }
}

TEST(CaptureDate, DamagedFilesNeverStopARun) {
  // Every damaged sample, and the good ones cut short or with bytes overwritten: each is
  // taken by its capture date or its creation time, and the run goes through all.
  WalkHarness h;
  std::size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(test::PhotoPath("broken"))) {
    h.tree.File("src/" + e.path().filename().string(), test::PhotoBytes("broken/" + e.path().filename().string()));
    ++files;
  }
  for (const char* good : {"other/Canon_40D.jpg", "other/IMG_5195.HEIC", "exif-org/nikon-e950.jpg"}) {
    const std::string bytes = test::PhotoBytes(good);
    const std::string name = std::filesystem::path(good).filename().string();
    for (std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{12}, std::size_t{100}, std::size_t{700},
                            bytes.size() / 2, bytes.size() - 1}) {
      h.tree.File("src/cut" + std::to_string(cut) + "-" + name, bytes.substr(0, cut));
      ++files;
    }
    for (std::size_t at : {std::size_t{20}, std::size_t{40}, std::size_t{200}}) {
      std::string flipped = bytes;
      for (std::size_t i = at; i < at + 16 && i < flipped.size(); ++i) flipped[i] = static_cast<char>(0xff);
      h.tree.File("src/flip" + std::to_string(at) + "-" + name, flipped);
      ++files;
    }
  }
  h.texts.extList = "jpg;heic";
  h.settings.DateSource = 1;
  h.settings.swDate0 = 1;
  h.texts.from = {"1990", "1", "1"};
  h.Run();
  EXPECT_TRUE(h.outcome.failures.empty());
  EXPECT_EQ(h.outcome.taken, files);
  EXPECT_EQ(test::TakenWithDates(h.outcome).size(), files);
  EXPECT_EQ(h.tree.Files("src"), Files{});
  // An empty file and one cut after twelve bytes have no date to give.
  const std::set<std::string> fellBack(h.outcome.fellBack.begin(), h.outcome.fellBack.end());
  EXPECT_TRUE(fellBack.count(h.tree.Path("src/cut0-Canon_40D.jpg")));
  EXPECT_TRUE(fellBack.count(h.tree.Path("src/cut12-IMG_5195.HEIC")));
  EXPECT_TRUE(fellBack.count(h.tree.Path("src/image01551.jpg")));
  EXPECT_FALSE(fellBack.count(h.tree.Path("src/87_OSError.jpg")));
  // What fell back is named in walk order, among the taken files' dates.
  EXPECT_TRUE(std::is_sorted(h.outcome.fellBack.begin(), h.outcome.fellBack.end(), [](const auto& a, const auto& b) {
    std::string ua = a, ub = b;
    for (auto& c : ua) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (auto& c : ub) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return ua < ub;
  }));
}

TEST(CaptureDate, AFileWithoutOneIsDatedByTheEarlierOfItsCreationAndModification) {
  // A scan of 2012 copied today keeps its modification time, while its creation time is
  // now; a file whose modification time lies ahead (a clock set wrong) is dated by its
  // creation time. Either way the earlier of the two stands in for the capture date, in
  // date folders, in capture order and for bounds on the capture date; bounds on the
  // creation date still look at the creation time.
  const std::time_t scanned = 1330862400;  // 2012-03-04 12:00 UTC: March 2012 in every zone
  const std::time_t ahead = 1907755200;    // 2030-06-15 12:00 UTC
  const std::string photo = test::PhotoBytes("other/Canon_40D.jpg");  // 2008-05-30
  const auto tree = [&](WalkHarness& h) {
    h.tree.File("src/later.jpg", "no date, modified later");
    h.tree.File("src/photo.jpg", photo);
    h.tree.File("src/scan.jpg", "no date, scanned in 2012");
    h.tree.SetModified("src/later.jpg", ahead);
    h.tree.SetModified("src/scan.jpg", scanned);
  };
  // Whether this file system records birth times: without them, the creation time is
  // the modification time.
  bool birthKnown = false;
  {
    WalkHarness h;
    tree(h);
    fs::FileTimes times;
    ASSERT_EQ(h.posix.Times(fs::kCurrentDir, h.tree.Path("src/scan.jpg"), times), 0);
    EXPECT_EQ(times.modified.sec, scanned);
    birthKnown = times.created != times.modified;
  }
  platform::CalendarTime today;
  ASSERT_TRUE(platform::UtcToLocalTime(std::time(nullptr), today));
  char month[16];
  std::snprintf(month, sizeof month, "%04d/%02d", today.year, today.month);
  const std::string thisMonth = birthKnown ? month : "2030/06";
  {
    SCOPED_TRACE("date folders");
    WalkHarness h;
    tree(h);
    h.settings.FolderLayout = 1;
    h.Run();
    EXPECT_EQ(h.tree.Files("dest"),
              (Files{"2008/05/IMG000001.jpg", "2012/03/IMG000002.jpg", thisMonth + "/IMG000000.jpg"}));
  }
  {
    SCOPED_TRACE("capture order");
    WalkHarness h;
    tree(h);
    h.settings.SerialOrder = 1;
    h.Run();
    EXPECT_EQ(h.tree.Read("dest/IMG000000.jpg"), photo);
    EXPECT_EQ(h.tree.Read("dest/IMG000001.jpg"), "no date, scanned in 2012");
    EXPECT_EQ(h.tree.Read("dest/IMG000002.jpg"), "no date, modified later");
  }
  for (const int source : {1, 0}) {
    SCOPED_TRACE(source == 1 ? "bounds on the capture date" : "bounds on the creation date");
    WalkHarness h;
    tree(h);
    h.settings.DateSource = source;
    h.settings.swDate0 = 1;
    h.settings.swDate1 = 1;
    h.texts.from = {"2012", "1", "1"};
    h.texts.to = {"2012", "12", "31"};
    h.Run();
    const bool scanTaken = source == 1 || !birthKnown;
    EXPECT_EQ(h.tree.Files("src"), scanTaken ? (Files{"later.jpg", "photo.jpg"}) : (Files{"later.jpg", "photo.jpg", "scan.jpg"}));
    EXPECT_EQ(h.outcome.taken, scanTaken ? 1u : 0u);
    if (source == 1) {
      EXPECT_EQ(h.outcome.fellBack.size(), 2u);
    }
  }
}

TEST(CaptureDate, CaptureTimeIsReadOnTheLocalClockInEveryZone) {
  // 2023-12-31 23:30 on the camera is in 2023 wherever the computer is.
  int zones = 0;
  for (const Zone& zone : kZones) {
    if (!ZoneCanBeSet(zone.name)) continue;
    SCOPED_TRACE(zone.name);
    ZoneFor z(zone.name);
    ++zones;
    const int hours = 12 + zone.januaryOffset;
    ASSERT_EQ(LocalJanuaryNoon(), std::make_pair(15 + (hours >= 24 ? 1 : 0), (hours + 24) % 24))
        << "the clock is not in that zone";
    const struct {
      std::array<std::string, 3> from, to;
      bool taken;
    } cases[] = {{{"2023", "12", "31"}, {"2023", "12", "31"}, true},
                 {{"2024", "1", "1"}, {"2024", "12", "31"}, false},
                 {{"2023", "1", "1"}, {"2023", "12", "30"}, false}};
    for (const auto& c : cases) {
      WalkHarness h;
      h.tree.File("src/late.jpg", test::PhotoWithDate("other/Canon_40D.jpg", "2008:05:30 15:56:01", "2023:12:31 23:30:00"));
      h.settings.DateSource = 1;
      h.settings.swDate0 = 1;
      h.settings.swDate1 = 1;
      h.texts.from = c.from;
      h.texts.to = c.to;
      h.Run();
      EXPECT_EQ(h.outcome.taken, c.taken ? 1u : 0u);
      EXPECT_EQ(h.outcome.left.beforeRange + h.outcome.left.afterRange, c.taken ? 0u : 1u);
      EXPECT_TRUE(h.outcome.fellBack.empty());
    }
  }
  EXPECT_GE(zones, 1) << "no zone of the table is in effect";
}

TEST(CaptureDate, AVideosUtcTimeIsReadOnTheLocalClockAndAPhotosClockAsItIs) {
  // with-gps.mp4 was made 2017-02-22 08:20:28 UTC; Canon_40D.jpg's clock showed
  // 2008-05-30 15:56:01. The video moves with the computer's zone, the photo never; nor
  // does a CR3 photo, though it is made of a video's boxes, its movie header's time
  // among them (10:21:21 UTC beside its Exif date).
  fs::NativeFileSystem fs;
  int zones = 0;
  for (const Zone& zone : kZones) {
    if (!ZoneCanBeSet(zone.name)) continue;
    SCOPED_TRACE(zone.name);
    ZoneFor z(zone.name);
    // Made in the zone: its reader processes take the zone from it.
    const auto reader = MakeCaptureDateReader();
    ++zones;
    const int hour = 8 + zone.januaryOffset;  // no zone of the table is on summer time in February
    FileDate video, photo;
    ASSERT_EQ(ReadFileDate(fs, reader.get(), fs::kCurrentDir, test::PhotoPath("other/with-gps.mp4"), video), 0);
    ASSERT_EQ(ReadFileDate(fs, reader.get(), fs::kCurrentDir, test::PhotoPath("other/Canon_40D.jpg"), photo), 0);
    EXPECT_EQ(video.captured, (WallClock{2017, 2, hour >= 24 ? 23 : hour < 0 ? 21 : 22, (hour + 24) % 24, 20, 28}));
    EXPECT_EQ(photo.captured, (WallClock{2008, 5, 30, 15, 56, 1}));
    FileDate raw;
    ASSERT_EQ(ReadFileDate(fs, reader.get(), fs::kCurrentDir, test::PhotoPath("raw/Canon-R6-pruned.CR3"), raw), 0);
    EXPECT_EQ(raw.captured, (WallClock{2021, 5, 12, 12, 21, 21}));
    // Canon's CRW keeps the camera's clock as seconds, which exiv2 reads on the local clock.
    FileDate crw;
    ASSERT_EQ(ReadFileDate(fs, reader.get(), fs::kCurrentDir, test::PhotoPath("raw/exiv2-canon-powershot-s40.crw"), crw),
              0);
    EXPECT_EQ(crw.captured, (WallClock{2005, 4, 23, 17, 54, 36}));
  }
  EXPECT_GE(zones, 1) << "no zone of the table is in effect";
}

// The bytes of a JPEG head: SOI, then segments given as marker and payload.
std::string Jpeg(const std::vector<std::pair<unsigned char, std::string>>& segments) {
  std::string bytes = "\xFF\xD8";
  for (const auto& [marker, payload] : segments) {
    bytes += '\xFF';
    bytes += static_cast<char>(marker);
    const std::size_t length = payload.size() + 2;
    bytes += static_cast<char>(length >> 8);
    bytes += static_cast<char>(length & 0xFF);
    bytes += payload;
  }
  return bytes;
}

JpegExif Scan(const std::string& bytes) {
  return FindJpegExif(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

TEST(JpegExif, MarkersAreWalkedToTheImageData) {
  const std::string exif("Exif\0\0II*\0tiff", 14);
  const std::string jfif = std::string("JFIF\0", 5) + std::string(9, '\1');
  const std::string xmp = std::string("http://ns.adobe.com/xap/1.0/\0", 29) + "<x/>";
  const std::string filler(60000, 'x');
  const std::pair<unsigned char, std::string> scan{0xDA, "sos"};
  using L = JpegExifLook;
  const struct {
    const char* what;
    std::string bytes;
    L look;
    std::size_t offset;  // of the TIFF header, when found
    bool reachedImage, otherApp1;
  } cases[] = {
      {"first segment", Jpeg({{0xE1, exif}, scan}), L::Found, 12, true, false},
      {"after JFIF", Jpeg({{0xE0, jfif}, {0xE1, exif}, scan}), L::Found, 12 + 4 + 14, true, false},
      {"after an XMP APP1", Jpeg({{0xE1, xmp}, {0xE1, exif}, scan}), L::Found, 12 + 4 + 33, true, false},
      {"before an XMP APP1", Jpeg({{0xE1, exif}, {0xE1, xmp}, scan}), L::Found, 12, true, false},
      {"two XMP packets", Jpeg({{0xE1, exif}, {0xE1, xmp}, {0xE1, xmp}, scan}), L::Found, 12, true, true},
      {"extended XMP", Jpeg({{0xE1, exif}, {0xE1, std::string("http://ns.adobe.com/xmp/extension/\0", 35)}, scan}),
       L::Found, 12, true, true},
      {"the first of two", Jpeg({{0xE1, exif}, {0xE1, exif}, scan}), L::Found, 12, true, true},
      {"no scan after it", Jpeg({{0xE1, exif}, {0xD9, ""}}), L::Found, 12, false, false},
      {"cut after it", Jpeg({{0xE1, exif}}), L::Found, 12, false, false},
      {"fill bytes before a marker", "\xFF\xD8\xFF\xFF\xFF" + Jpeg({{0xE1, exif}, scan}).substr(3), L::Found, 14, true, false},
      {"a restart marker", "\xFF\xD8\xFF\xD0" + Jpeg({{0xE1, exif}, scan}).substr(2), L::Found, 14, true, false},
      {"none before the scan", Jpeg({{0xE0, jfif}, scan, {0xE1, exif}}), L::Missing, 0, true, false},
      {"only XMP", Jpeg({{0xE1, xmp}, scan}), L::Missing, 0, true, false},
      {"none, and no scan", Jpeg({{0xE0, jfif}, {0xD9, ""}}), L::Missing, 0, false, false},
      {"APP1 too short for its id", Jpeg({{0xE1, "Exif"}, scan}), L::Missing, 0, true, true},
      {"beyond the window", Jpeg({{0xE2, filler}, {0xE2, filler}, {0xE2, filler}, {0xE1, exif}, scan}), L::Missing, 0,
       false, false},
      {"inside the window", Jpeg({{0xE2, filler}, {0xE2, filler}, {0xE1, exif}, scan}), L::Found, 2 * 60004 + 12, true,
       false},
      {"not a JPEG", "\x89PNG\r\n\x1a\n", L::Missing, 0, false, false},
      {"a byte between segments", Jpeg({{0xE0, jfif}}) + std::string(1, '\0') + Jpeg({{0xE1, exif}, scan}).substr(2), L::Missing, 0,
       false, false},
      {"a length below two", std::string("\xFF\xD8\xFF\xE0\x00\x01", 6) + Jpeg({{0xE1, exif}}).substr(2), L::Missing,
       0, false, false},
      {"a second SOI", "\xFF\xD8" + Jpeg({{0xE1, exif}, scan}), L::Missing, 0, false, false},
      {"cut in a marker", Jpeg({{0xE0, jfif}}) + "\xFF", L::Short, 0, false, false},
      {"cut in a length", Jpeg({{0xE0, jfif}}) + "\xFF\xE1\x00", L::Short, 0, false, false},
      {"cut in the id", Jpeg({{0xE1, exif}}).substr(0, 9), L::Short, 0, false, false},
      {"cut in the block", Jpeg({{0xE1, exif}}).substr(0, 15), L::Short, 0, false, false},
      {"cut after SOI", "\xFF\xD8", L::Short, 0, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const JpegExif found = Scan(c.bytes);
    EXPECT_EQ(found.look, c.look);
    EXPECT_EQ(found.reachedImage, c.reachedImage);
    EXPECT_EQ(found.otherApp1, c.otherApp1);
    // The first XMP packet is given wherever it is.
    const std::size_t xmpAt = c.bytes.find("http://ns.adobe.com/xap/1.0/");
    if (c.look != L::Short && xmpAt != std::string::npos && xmpAt < 50) {
      EXPECT_EQ(found.xmpOffset, xmpAt + 29);
      EXPECT_EQ(c.bytes.substr(found.xmpOffset, found.xmpSize), "<x/>");
    } else {
      EXPECT_EQ(found.xmpSize, 0u);
    }
    // A walk that ran out of bytes says how many would let it go on: the whole of an
    // APP1 segment it stopped in, else the next marker and length.
    if (c.look == L::Short) {
      EXPECT_GT(found.needed, c.bytes.size());
      if (c.bytes.size() > 6 && c.bytes.compare(0, 4, "\xFF\xD8\xFF\xE1") == 0) {
        EXPECT_EQ(found.needed, Jpeg({{0xE1, exif}}).size());
      }
    }
    if (c.look != L::Found) continue;
    EXPECT_EQ(found.offset, c.offset);
    ASSERT_LE(found.offset + found.size, c.bytes.size());
    EXPECT_EQ(c.bytes.substr(found.offset, found.size), exif.substr(6));
  }
}

// A TIFF block whose first directory (at 8) points to an Exif directory of the entries
// given (tag, type, count, value or offset), written in the byte order asked, followed
// by `tail`, whose offset is `tailAt`.
struct TiffEntry {
  std::uint16_t tag, type;
  std::uint32_t count, value;
};
std::string Tiff(bool little, std::uint32_t exifAt, std::uint16_t pointerType, const std::vector<TiffEntry>& entries,
                 const std::string& tail, std::size_t& tailAt) {
  std::string t = little ? std::string("II*\0", 4) : std::string("MM\0*", 4);
  const auto u16 = [&](unsigned v) {
    const char a = static_cast<char>(v & 0xff), b = static_cast<char>((v >> 8) & 0xff);
    t += little ? a : b;
    t += little ? b : a;
  };
  const auto u32 = [&](std::uint32_t v) { little ? (u16(v & 0xffff), u16(v >> 16)) : (u16(v >> 16), u16(v & 0xffff)); };
  u32(8);
  u16(1), u16(0x8769), u16(pointerType), u32(1), u32(exifAt), u32(0);  // 8 to 26
  u16(static_cast<unsigned>(entries.size()));
  for (const TiffEntry& e : entries) u16(e.tag), u16(e.type), u32(e.count), u32(e.value);
  u32(0);
  tailAt = t.size();
  return t + tail;
}

TEST(CaptureDate, ThePlainOriginalDateIsReadWhereItLiesAndAnyOtherShapeIsDecoded) {
  // DateTimeOriginal as cameras write it is taken from the block without decoding it; the
  // date must be the one the metadata library gives, and a block of any other shape is
  // the library's to read.
  const std::string text("2019:07:04 18:30:05\0", 20);
  const std::string other("2001:02:03 04:05:06\0", 20);
  constexpr std::uint16_t kAscii = 2, kUndefined = 7, kLong = 4, kShort = 3;
  // The text follows the directory of `n` entries, at 26 + 2 + 12n + 4.
  const auto at = [](std::uint32_t n) { return 26 + 2 + 12 * n + 4; };
  const struct {
    const char* what;
    bool little;
    std::uint32_t exifAt;
    std::uint16_t pointerType;
    std::vector<TiffEntry> entries;
    std::string tail;
    bool plain;  // the date is read where it lies
    std::size_t cut = 0;  // only the first bytes of the block are given, up to here
  } cases[] = {
      {"Intel order", true, 26, kLong, {{0x829a, 5, 1, 0}, {0x9003, kAscii, 20, at(2)}}, text, true},
      {"Motorola order", false, 26, kLong, {{0x9003, kAscii, 20, at(1)}}, text, true},
      {"the first of two", true, 26, kLong, {{0x9003, kAscii, 20, at(2)}, {0x9003, kAscii, 20, at(2) + 20}},
       text + other, true},
      {"a pointer of type IFD", true, 26, 13, {{0x9003, kAscii, 20, at(1)}}, text, true},
      {"cut after the text", true, 26, kLong, {{0x9003, kAscii, 20, at(1)}}, text + std::string(100, 'x'), true,
       at(1) + 20},
      {"cut in the text", true, 26, kLong, {{0x9003, kAscii, 20, at(1)}}, text, false, at(1) + 10},
      {"cut in the directory", true, 26, kLong, {{0x9004, kAscii, 20, at(2)}, {0x9003, kAscii, 20, at(2)}}, text,
       false, 26 + 2 + 12 + 6},
      {"not a text", true, 26, kLong, {{0x9003, kUndefined, 20, at(1)}}, text, false},
      {"a text past the block", true, 26, kLong, {{0x9003, kAscii, 20, 5000}}, text, false},
      {"no original date, a digitized one", true, 26, kLong, {{0x9004, kAscii, 20, at(1)}}, text, false},
      {"a pointer of type SHORT", true, 26, kShort, {{0x9003, kAscii, 20, at(1)}}, text, false},
      {"an Exif directory that is the first", true, 8, kLong, {{0x9003, kAscii, 20, at(1)}}, text, false},
      {"a date the calendar lacks", true, 26, kLong, {{0x9003, kAscii, 20, at(1)}},
       std::string("2023:02:29 10:00:00\0", 20), false},
  };
  const auto blockFirst = MakeExiv2CaptureDateReader(JpegReading::ExifBlockFirst);
  const auto whole = MakeExiv2CaptureDateReader(JpegReading::Whole);
  const auto read = [](const CaptureDateReader& reader, const std::string& bytes, bool all) {
    return reader.Read(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), all);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::size_t tailAt = 0;
    const std::string tiff = Tiff(c.little, c.exifAt, c.pointerType, c.entries, c.tail, tailAt);
    ASSERT_EQ(tailAt, at(static_cast<std::uint32_t>(c.entries.size())));
    const std::string given = c.cut == 0 ? tiff : tiff.substr(0, c.cut);
    const ExifOriginalDate date =
        FindExifOriginalDate(reinterpret_cast<const unsigned char*>(given.data()), given.size());
    // The walk finds the text wherever it lies plainly, a date or not.
    EXPECT_EQ(date.found, c.plain || std::string(c.what) == "a date the calendar lacks");
    if (date.found) {
      EXPECT_EQ(given.substr(date.offset, date.size), c.tail.substr(0, 20));
    }
    // In a photo: the date read where it lies is the one the library decodes from the
    // whole file; and a head that ends within the block gives it when the date lies in
    // that part.
    const std::string photo = Jpeg({{0xE1, std::string("Exif\0\0", 6) + tiff}, {0xDA, "sos"}}) + std::string(100, 'i');
    const CaptureResult fromBlock = read(*blockFirst, photo, true), decoded = read(*whole, photo, true);
    EXPECT_EQ(fromBlock.look, decoded.look);
    EXPECT_EQ(fromBlock.when, decoded.when);
    const std::string head = photo.substr(0, 12 + given.size());
    const CaptureResult partly = read(*blockFirst, head, false);
    if (c.plain) {
      EXPECT_EQ(Scan(head).partOffset, c.cut == 0 ? 0u : 12u);
      EXPECT_EQ(decoded.look, CaptureLook::Found);
      EXPECT_EQ(partly.look, CaptureLook::Found);
      EXPECT_EQ(partly.when, decoded.when);
    } else if (c.cut == 0 && decoded.look == CaptureLook::Found) {
      // The head holds the block whole: the library decodes it.
      EXPECT_EQ(partly.look, CaptureLook::Found);
      EXPECT_EQ(partly.when, decoded.when);
    } else {
      EXPECT_NE(partly.look, CaptureLook::Found);
    }
  }
}

// The sample photos, the damaged ones too, each named by its path under the samples.
std::vector<std::string> SamplePhotos() {
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(test::PhotoPath(""))) {
    // Files that crash exiv2 itself are read only out of process (HostileFilesTest.cpp).
    if (e.is_regular_file() && e.path().extension() != ".md" && e.path().parent_path().filename() != "hostile") {
      files.push_back(std::filesystem::relative(e.path(), test::PhotoPath("")).generic_string());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// `bytes` with every EXIF date text ("YYYY:MM:DD HH:MM:SS") in it set to `to`.
std::string WithDates(std::string bytes, const std::string& to) {
  const std::string shape = "dddd:dd:dd dd:dd:dd";
  for (std::size_t at = 0; at + shape.size() <= bytes.size(); ++at) {
    bool date = true;
    for (std::size_t k = 0; k < shape.size() && date; ++k) {
      const char c = bytes[at + k];
      date = shape[k] == 'd' ? (c >= '0' && c <= '9') : c == shape[k];
    }
    if (date) bytes.replace(at, to.size(), to);
  }
  return bytes;
}

TEST(CaptureDate, TheExifBlockAloneGivesWhatTheWholeFileGives) {
  // The reader decodes a JPEG's Exif block by itself; exiv2 reading the whole file must
  // come to the same answer for every sample, as the head the walk reads first and as the
  // whole file.
  const auto blockFirst = MakeExiv2CaptureDateReader(JpegReading::ExifBlockFirst);
  const auto whole = MakeExiv2CaptureDateReader(JpegReading::Whole);
  const auto read = [](const CaptureDateReader& reader, const std::string& bytes, bool all) {
    return reader.Read(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), all);
  };
  const std::vector<std::string> files = SamplePhotos();
  ASSERT_GE(files.size(), 30u);
  std::size_t blocks = 0, dated = 0, blocksAlone = 0;
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const std::string bytes = test::PhotoBytes(file);
    const JpegExif block = Scan(bytes);
    if (block.look == JpegExifLook::Found) ++blocks;
    std::vector<std::pair<std::string, bool>> inputs = {{bytes, true},
                                                       {bytes.substr(0, kCaptureHeadBytes), bytes.size() <= kCaptureHeadBytes}};
    if (block.look == JpegExifLook::Found) {
      // A second Exif segment with other dates, after the first and before it: the two
      // ways must agree on which counts.
      const std::size_t start = block.offset - 10, end = block.offset + block.size;
      const std::string other = WithDates(bytes.substr(start, end - start), "1999:09:09 09:09:09");
      inputs.emplace_back(bytes.substr(0, end) + other + bytes.substr(end), true);
      inputs.emplace_back(bytes.substr(0, start) + other + bytes.substr(start), true);
    }
    for (const auto& [input, all] : inputs) {
      SCOPED_TRACE(testing::Message() << input.size() << " bytes" << (all ? ", whole" : ""));
      const CaptureResult a = read(*blockFirst, input, all), b = read(*whole, input, all);
      EXPECT_EQ(a.look, b.look);
      EXPECT_EQ(a.when, b.when);
    }
    // Cut short, as a file copied in part: where exiv2 finds a date the block gives the
    // same. The block alone may give one where exiv2 stumbles on the cut, but only when
    // the cut lies past the intact block.
    for (std::size_t cut : {std::size_t{2}, std::size_t{100}, std::size_t{4000}, block.offset + block.size / 2,
                            block.offset + block.size, bytes.size() / 2}) {
      if (cut >= bytes.size()) continue;
      for (const bool all : {true, false}) {
        SCOPED_TRACE(testing::Message() << "cut at " << cut << (all ? ", whole" : ""));
        const std::string input = bytes.substr(0, cut);
        const CaptureResult a = read(*blockFirst, input, all), b = read(*whole, input, all);
        if (b.look == CaptureLook::NeedHead) {
          // A head too short for exiv2: the block gives what the file gives, or nothing.
          EXPECT_FALSE(all);
          if (a.look != CaptureLook::NeedHead) {
            const CaptureResult full = read(*whole, bytes, true);
            EXPECT_EQ(a.look, full.look);
            EXPECT_EQ(a.when, full.when);
          }
        } else if (b.look == CaptureLook::Found || a.look != CaptureLook::Found) {
          EXPECT_EQ(a.look, b.look);
          EXPECT_EQ(a.when, b.when);
        } else {
          EXPECT_EQ(block.look, JpegExifLook::Found);
          EXPECT_GE(cut, block.offset + block.size);
          EXPECT_EQ(a.when, read(*whole, bytes, true).when);
        }
      }
    }
    if (read(*whole, bytes, true).look == CaptureLook::Found) ++dated;
    // The block is all the reader reads: a head that ends in the middle of the next
    // segment, which exiv2 reading the whole file stumbles on, still gives the date.
    const CaptureResult full = read(*whole, bytes, true);
    if (block.look == JpegExifLook::Found && full.look == CaptureLook::Found) {
      const std::string head = bytes.substr(0, block.offset + block.size) + "\xFF\xE2\xFF\xF0" + std::string(10, 'x');
      const CaptureResult fromBlock = read(*blockFirst, head, false);
      EXPECT_EQ(fromBlock.look, CaptureLook::Found);
      EXPECT_EQ(fromBlock.when, full.when);
      EXPECT_NE(read(*whole, head, false).look, CaptureLook::Found);
      ++blocksAlone;
    }
  }
  EXPECT_GE(blocksAlone, 15u);
  // A JPEG whose only date is a video's, in its XMP packet, and the same packet with no
  // such date: the walk alone cannot tell, and both ways find what exiv2 finds.
  const std::string packet =
      "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
      "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
      "xmlns:video=\"http://www.video/\" video:DateUTC=\"3600000000\"/></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
  const std::string plain = test::PhotoBytes("exif-org/sony-powershota5.jpg");
  for (const bool video : {true, false}) {
    SCOPED_TRACE(video ? "video date in XMP" : "XMP without a date");
    std::string xmp = packet;
    if (!video) xmp.replace(xmp.find("DateUTC"), 7, "Rating_");
    const std::string bytes = Jpeg({{0xE1, std::string("http://ns.adobe.com/xap/1.0/\0", 29) + xmp}}) + plain.substr(2);
    const CaptureResult a = read(*blockFirst, bytes, true), b = read(*whole, bytes, true);
    EXPECT_EQ(a.look, video ? CaptureLook::Found : CaptureLook::Absent);
    EXPECT_EQ(a.look, b.look);
    EXPECT_EQ(a.when, b.when);
  }
  // Most samples are JPEGs with their dates in their Exif blocks: the block was decoded.
  EXPECT_GE(blocks, 20u);
  EXPECT_GE(dated, 15u);
}

// Counts the reads of file heads, which may come from several threads.
class CountingReads final : public test::ForwardingFileSystem {
 public:
  int ReadHead(fs::Dir dir, const std::string& name, std::size_t limit, std::vector<unsigned char>& head,
               std::int64_t& size) override {
    heads.fetch_add(1);
    return ForwardingFileSystem::ReadHead(dir, name, limit, head, size);
  }
  std::atomic<int> heads{0};
};

// Counts the reads of file heads and remembers the sizes asked for.
class RecordingReads final : public test::ForwardingFileSystem {
 public:
  int ReadHead(fs::Dir dir, const std::string& name, std::size_t limit, std::vector<unsigned char>& head,
               std::int64_t& size) override {
    limits.push_back(limit);
    return ForwardingFileSystem::ReadHead(dir, name, limit, head, size);
  }
  std::vector<std::size_t> limits;
};

TEST(CaptureDate, TheHeadIsReadInStepsAsFarAsTheMetadataNeeds) {
  // A JPEG's Exif block is read from the first bytes; one further on, a JPEG with XMP
  // only, and other formats, from the head exiv2 is given; a HEIF photo's Exif item as
  // far as it lies; a video's movie header from the whole file.
  const std::string canon = test::PhotoBytes("other/Canon_40D.jpg");
  const std::string padding = Jpeg({{0xE2, std::string(40000, 'p')}, {0xE2, std::string(40000, 'q')}}).substr(2);
  const std::string large = canon + std::string(200000, '\0');  // image data past the first read
  // The same photo with its Exif segment grown past the first read (bytes after a TIFF
  // block are no part of it): the read that follows is as long as the segment, and a
  // little more.
  std::string grown = large;
  const std::size_t app1 = grown.find("\xFF\xE1");
  const std::size_t length = (static_cast<std::size_t>(static_cast<unsigned char>(grown[app1 + 2])) << 8) |
                             static_cast<unsigned char>(grown[app1 + 3]);
  const std::size_t bigger = length + 30000;
  grown.insert(app1 + 2 + length, std::string(30000, '\0'));
  grown[app1 + 2] = static_cast<char>(bigger >> 8);
  grown[app1 + 3] = static_cast<char>(bigger & 0xFF);
  // The same with its DateTimeOriginal entry given another tag, so that the date is the
  // DateTimeDigitized that only a decoding of the whole block gives.
  std::string digitizedOnly = grown;
  const std::string original("\x03\x90\x02\x00\x14\x00\x00\x00", 8);
  ASSERT_NE(digitizedOnly.find(original), std::string::npos);
  digitizedOnly[digitizedOnly.find(original) + 1] = '\x99';
  const struct {
    const char* what;
    std::string bytes;
    std::vector<std::size_t> limits;
    bool found;
  } cases[] = {
      {"small JPEG", canon, {kCaptureFirstBytes}, true},
      {"large JPEG", large, {kCaptureFirstBytes}, true},
      // Its date as cameras write it lies within the first read: read from there.
      {"Exif block ending past the first read", grown, {kCaptureFirstBytes}, true},
      {"Exif block ending past the first read, with no original date", digitizedOnly,
       {kCaptureFirstBytes, app1 + 2 + bigger + kCaptureFirstBytes}, true},
      // The walk learns of one segment at a time: a read as far as it can tell, then the
      // head exiv2 would be given.
      {"Exif block past the first read", large.substr(0, 2) + padding + large.substr(2),
       {kCaptureFirstBytes, 40006 + 4 + kCaptureFirstBytes, kCaptureHeadBytes}, true},
      {"no date", test::PhotoBytes("exif-org/olympus-d320l.jpg"), {kCaptureFirstBytes}, false},
      // HEIF: the item locations near the start place the Exif block, which is read
      // alone, as far as it lies.
      {"HEIF", test::PhotoBytes("other/IMG_5195.HEIC"), {kCaptureFirstBytes}, true},
      {"HEIF with its Exif item at the end", test::PhotoBytes("other/galaxy_s24fe.heic"),
       {kCaptureFirstBytes, kCaptureWholeBytes}, true},
      // A video whose movie header follows the media data: the whole file.
      {"MP4", test::PhotoBytes("other/with-gps.mp4"), {kCaptureFirstBytes, kCaptureWholeBytes}, true},
  };
  const auto reader = MakeCaptureDateReader();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempTree tree;
    tree.File("photo", c.bytes);
    RecordingReads fs;
    FileDate date;
    ASSERT_EQ(ReadFileDate(fs, reader.get(), fs::kCurrentDir, tree.Path("photo"), date), 0);
    EXPECT_EQ(fs.limits, c.limits);
    EXPECT_EQ(date.origin == DateOrigin::Capture, c.found);
    if (c.found) {
      EXPECT_GT(date.captured.year, 2000);
    }
  }
}

TEST(CaptureDate, MetadataIsReadOnlyWhenABoundNeedsIt) {
  const struct {
    int source, swDate0, swDate1;
    const char* ext;
    int heads;
  } cases[] = {{1, 1, 0, "jpg", 3}, {1, 0, 1, "jpg", 3}, {1, 0, 0, "jpg", 0}, {0, 1, 1, "jpg", 0}, {1, 1, 1, "png", 0}};
  for (const auto& c : cases) {
    WalkHarness h;
    for (const char* f : {"src/a.jpg", "src/b/c.jpg", "src/d.JPG"}) h.tree.File(f, test::PhotoBytes("other/Canon_40D.jpg"));
    h.tree.File("src/notes.txt");
    h.settings.DateSource = c.source;
    h.settings.swDate0 = c.swDate0;
    h.settings.swDate1 = c.swDate1;
    h.texts.to = {"2030", "1", "1"};
    h.texts.extList = c.ext;
    CountingReads fs;
    h.Run(fs);
    EXPECT_EQ(fs.heads.load(), c.heads) << c.source << c.swDate0 << c.swDate1 << c.ext;
  }
}

TEST(CaptureDate, NamesAreGivenInWalkOrderWhileDatesAreReadAhead) {
  WalkHarness h;
  Files expected;
  for (int folder = 0; folder < 3; ++folder) {
    for (int i = 0; i < 40; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "src/f%d/p%03d.jpg", folder, i);
      // Every third has no capture date and is judged by its creation time (now).
      h.tree.File(name, i % 3 == 0 ? std::string("no date") : test::PhotoBytes("exif-org/kodak-dc210.jpg"));
      if (i % 3 != 0) expected.push_back(name);
    }
  }
  h.settings.DateSource = 1;
  h.settings.swDate1 = 1;
  h.texts.to = {"2000", "12", "31"};
  h.settings.order = 3;
  h.Run();
  EXPECT_EQ(h.outcome.taken, expected.size());
  EXPECT_EQ(h.outcome.fellBack.size(), 120u - expected.size());
  EXPECT_EQ(h.outcome.left.afterRange, 120u - expected.size());
  std::map<std::string, std::string> want;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "IMG%03zu.jpg", i);
    want[name] = test::PhotoBytes("exif-org/kodak-dc210.jpg");
  }
  EXPECT_EQ(h.tree.Snapshot("dest"), want);
  const std::vector<const FileRow*> taken = test::TakenWithDates(h.outcome);
  ASSERT_EQ(taken.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(taken[i]->path, h.tree.Path(expected[i]));
}

TEST(DatesAhead, EachJobRunsOnceAndNestedBatchesAreServed) {
  DatesAhead ahead(3);
  std::vector<std::atomic<int>> outer(200), inner(50);
  const auto each = [](std::vector<std::atomic<int>>& jobs) {
    return [&jobs](std::size_t first, std::size_t count) {
      for (std::size_t i = first; i < first + count; ++i) jobs[i].fetch_add(1);
    };
  };
  auto a = ahead.Begin(outer.size(), each(outer));
  auto b = ahead.Begin(inner.size(), each(inner));
  for (std::size_t i = inner.size(); i-- > 0;) ahead.Wait(*b, i);
  ahead.End(*b);
  for (auto& n : inner) EXPECT_EQ(n.load(), 1);
  ahead.Wait(*a, 120);
  EXPECT_EQ(outer[120].load(), 1);
  // Ended early: what was begun is finished, the rest never runs.
  ahead.End(*a);
  std::vector<int> after;
  for (auto& n : outer) after.push_back(n.load());
  for (int n : after) EXPECT_LE(n, 1);
  for (std::size_t i = 0; i <= 120; ++i) EXPECT_EQ(after[i], 1);
  auto empty = ahead.Begin(0, [](std::size_t, std::size_t) {});
  ahead.End(*empty);
}

}  // namespace
}  // namespace zelmor

namespace zelmor {
namespace {

// The previews photos keep, through the reader processes: a JPEG's Exif thumbnail (a JPEG
// of its own, of the size exiv2 lists), none for a photo without one, nor for a damaged
// or empty file; a head with the Exif block is enough.
TEST(CaptureDate, PreviewsComeFromTheReaderProcesses) {
  const auto reader = MakePreviewReader();
  ASSERT_NE(reader, nullptr);
  struct Case {
    const char* photo;
    std::size_t size;  // of the preview; 0: none
  };
  for (const Case& c : {Case{"exif-org/canon-ixus.jpg", 5342}, Case{"other/Canon_40D.jpg", 1378},
                        Case{"other/no_exif.jpg", 0}, Case{"broken/30-type_error.jpg", 2857}, Case{"raw/IMG_1361.dng", 0}}) {
    SCOPED_TRACE(c.photo);
    const std::string bytes = test::PhotoBytes(c.photo);
    ASSERT_FALSE(bytes.empty());
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t head = std::min<std::size_t>(bytes.size(), 256 * 1024);
    const std::vector<unsigned char> picture = reader->Preview(data, head, head == bytes.size());
    EXPECT_EQ(picture.size(), c.size);
    if (!picture.empty()) {
      EXPECT_EQ(picture[0], 0xFF);
      EXPECT_EQ(picture[1], 0xD8);
    }
  }
  EXPECT_TRUE(reader->Preview(nullptr, 0, true).empty());
  // Cut off within its Exif block: no thumbnail, and no part of one.
  const std::string cut = test::PhotoBytes("exif-org/canon-ixus.jpg").substr(0, 3000);
  EXPECT_TRUE(reader->Preview(reinterpret_cast<const unsigned char*>(cut.data()), cut.size(), true).empty());
}

}  // namespace
}  // namespace zelmor
