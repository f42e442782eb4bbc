#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "engine/CaptureDate.h"
#include "engine/DatesAhead.h"
#include "engine/FileDate.h"
#include "engine/fs/NativeFileSystem.h"
#include "engine/platform/Platform.h"
#include "support/ForwardingFileSystem.h"
#include "support/Photos.h"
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
  EXPECT_EQ(h.outcome.takenDates.size(), files);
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
  ASSERT_EQ(h.outcome.takenDates.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(h.outcome.takenDates[i].path, h.tree.Path(expected[i]));
}

TEST(DatesAhead, EachJobRunsOnceAndNestedBatchesAreServed) {
  DatesAhead ahead(3);
  std::vector<std::atomic<int>> outer(200), inner(50);
  auto a = ahead.Begin(outer.size(), [&](std::size_t i) { outer[i].fetch_add(1); });
  auto b = ahead.Begin(inner.size(), [&](std::size_t i) { inner[i].fetch_add(1); });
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
  auto empty = ahead.Begin(0, [](std::size_t) {});
  ahead.End(*empty);
}

}  // namespace
}  // namespace zelmor
