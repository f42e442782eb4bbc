/*
 * Builds small box files byte by byte and checks what FindBmffDates and ExifItemTiff report about
 * them, then takes a real photo and generated videos through ReadFileDate. The helpers nest from
 * the inside out: numbers are written big-endian, wrapped in boxes, and the boxes joined after a
 * file type box. Walk hands the result to the finder with a flag that says whether the bytes are
 * the whole file, which decides between Short and Walked when a box runs past them. The video test
 * needs ffmpeg, is left out on Windows, and expects UTC times converted to the local zone.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "capturedate/BmffDates.h"
#include "engine/CaptureDate.h"
#include "engine/FileDate.h"
#include "engine/fs/NativeFileSystem.h"
#include "engine/platform/Platform.h"
#include "support/Photos.h"
#include "support/Process.h"
#include "support/TempTree.h"

namespace zelmor {
namespace {

// Writes the low `bytes` bytes of `v`, highest first: BigEndian(500, 4) gives 00 00 01 F4. Higher
// bits are dropped silently, and `bytes` may be at most 8, as a larger shift is undefined.
std::string BigEndian(std::uint64_t v, int bytes) {
  std::string s;
  for (int i = bytes - 1; i >= 0; --i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

// A box: its 32-bit size, type and payload.
std::string Box(const char* type, const std::string& payload) {
  // The size counts its own four bytes and the type's four, so an empty box says 8. `type` must
  // have at least four characters, since exactly four are copied.
  return BigEndian(8 + payload.size(), 4) + std::string(type, 4) + payload;
}
// A full box: version and flags before the payload.
std::string FullBox(const char* type, int version, const std::string& payload) {
  // One version byte and three zero flag bytes put the payload 12 bytes after the start of the
  // box.
  return Box(type, BigEndian(static_cast<std::uint64_t>(version), 1) + std::string(3, '\0') + payload);
}

// 24 bytes long: 8 of header, the major brand, a minor version of zero and two compatible brands.
// Expected offsets build on this length.
const std::string kFtyp = Box("ftyp", "mp42" + BigEndian(0, 4) + "isommp42");
const std::string kHeif = Box("ftyp", "heic" + BigEndian(0, 4) + "mif1heic");

// A movie box whose header was created at `created` (seconds since 1904).
std::string Moov(std::uint64_t created, int version = 0) {
  // Version 1 of the movie header widens its times from 32 to 64 bits, which moves the fields
  // after them too.
  const int width = version == 1 ? 8 : 4;
  // The zero bytes fill the rest of the header. The track's payload is no valid box, so the cases
  // also show that the walk gets its answer without making sense of it.
  return Box("moov", FullBox("mvhd", version, BigEndian(created, width) + BigEndian(created, width) +
                                                  std::string(90, '\0')) +
                         Box("trak", std::string(40, 't')));
}

// An item information entry of version 2.
std::string Infe(int id, const char* type) { return FullBox("infe", 2, BigEndian(static_cast<std::uint64_t>(id), 2) + BigEndian(0, 2) + type + '\0'); }

// Item locations of version `version`, with 4-byte offsets and lengths and no base offset:
// each item with its construction method and extents (offset, length).
struct Item {
  int id;
  // 0 counts the extents from the start of the file, 1 from the start of the item data box's
  // payload. Version 0 has no field for it, so Iloc drops the value there.
  int method;
  // More than one extent means the item is stored in pieces.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> extents;
};
std::string Iloc(int version, const std::vector<Item>& items) {
  // 0x44 holds two half-byte widths, 4 for offsets and 4 for lengths; the zero byte after it says
  // there is no base offset. The item count, like each id below, takes 2 bytes before version 2
  // and 4 from then on.
  std::string p = std::string("\x44", 1) + std::string(1, '\0') + BigEndian(items.size(), version < 2 ? 2 : 4);
  for (const Item& item : items) {
    p += BigEndian(static_cast<std::uint64_t>(item.id), version < 2 ? 2 : 4);
    if (version > 0) p += BigEndian(static_cast<std::uint64_t>(item.method), 2);
    // The zero is the data reference index, meaning this same file; the extent count follows.
    p += BigEndian(0, 2) + BigEndian(item.extents.size(), 2);
    for (const auto& [offset, length] : item.extents) p += BigEndian(offset, 4) + BigEndian(length, 4);
  }
  return FullBox("iloc", version, p);
}

std::string Iinf(const std::vector<std::string>& entries) {
  // The count is 2 bytes wide because the box is written as version 0; a later version would need
  // 4.
  std::string p = BigEndian(entries.size(), 2);
  for (const std::string& e : entries) p += e;
  return FullBox("iinf", 0, p);
}

std::string Meta(const std::string& children) {
  // The handler comes first and names the content "pict"; its 13 trailing zeros are 12 reserved
  // bytes and an empty name.
  return FullBox("meta", 0, FullBox("hdlr", 0, std::string(4, '\0') + "pict" + std::string(13, '\0')) + children);
}

BmffDates Walk(const std::string& bytes, bool whole) {
  return FindBmffDates(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), whole);
}

TEST(BmffDates, BoxesAreWalkedToTheMovieHeaderAndTheExifItem) {
  // Counted from 1904; less the 2,082,844,800 seconds up to 1970 it is 1562274309, the Unix time
  // the video test expects.
  constexpr std::uint64_t kCreated = 3'645'119'109;  // 2019-07-04 21:05:09 UTC
  const std::string mdat = Box("mdat", std::string(3000, 'm'));
  // A colour profile that no reader of profiles takes: a length that is not its own.
  const std::string badColour = Box("iprp", Box("ipco", Box("colr", "prof" + BigEndian(999999, 4) + "junk")));
  // A HEIF photo whose Exif item lies `at` bytes into the file, 100 bytes long.
  const auto heif = [&](std::uint32_t at, const std::string& extra) {
    // The picture item lies at `at` + 200 with length 50, so mixing up the items gives 5200 and 50
    // instead of 5000 and 100. The built bytes end long before either place: the walk reports
    // where the item lies without needing its data.
    return kHeif + Meta(Iinf({Infe(1, "hvc1"), Infe(2, "Exif")}) + extra +
                        Iloc(0, {{1, 0, {{at + 200, 50}}}, {2, 0, {{at, 100}}}}));
  };
  // The extent starts 4 bytes into the item data. That payload begins at byte 144 of this file, so
  // the Exif item is expected at 148, with 8 bytes.
  const std::string inData = kHeif + Meta(Iinf({Infe(7, "Exif")}) + Iloc(1, {{7, 1, {{4, 8}}}}) +
                                          Box("idat", std::string(16, 'i')));
  // Ends right after the box's type, with no payload byte left; the item's place can still be
  // worked out from the header.
  const std::string idatAt = inData.substr(0, inData.find("idat") + 4);
  struct Case {
    const char* what;
    std::string bytes;
    bool whole;
    BmffLook look;
    bool movie;
    // Also 0 for a movie header with no time set, so `movie` is what tells that case from having
    // no header.
    std::uint64_t created;
    bool exif;
    // Counted from the start of the file, even for an item kept in the item data box.
    std::uint64_t exifOffset, exifSize;
  };
  // Several rows give the same bytes twice, changing `whole` alone: a box running past the end is
  // Short while more may be read, and Walked with nothing found once the file is complete. A box
  // size of 1 means a 64-bit size follows, here 16 + 100; a size of 0 runs to the end of the file,
  // so the movie header after it counts as media data. The version 1 time adds 2^33, which a
  // 32-bit read would lose. The cut item list ends one byte into its first entry.
  const Case cases[] = {
      {"movie header first", kFtyp + Moov(kCreated) + mdat, false, BmffLook::Walked, true, kCreated, false, 0, 0},
      {"after the media data", kFtyp + mdat + Moov(kCreated), true, BmffLook::Walked, true, kCreated, false, 0, 0},
      {"version 1, 64-bit", kFtyp + Moov(kCreated + (std::uint64_t{1} << 33), 1), true, BmffLook::Walked, true,
       kCreated + (std::uint64_t{1} << 33), false, 0, 0},
      {"a 64-bit box size before it", kFtyp + BigEndian(1, 4) + "mdat" + BigEndian(16 + 100, 8) + std::string(100, 'm') +
       Moov(kCreated), true, BmffLook::Walked, true, kCreated, false, 0, 0},
      {"a QuickTime file without a file type", Box("wide", "") + mdat + Moov(kCreated), true, BmffLook::Walked, true,
       kCreated, false, 0, 0},
      {"no time set", kFtyp + Moov(0), true, BmffLook::Walked, true, 0, false, 0, 0},
      {"media data past the bytes given", kFtyp + mdat.substr(0, 100), false, BmffLook::Short, false, 0, false, 0, 0},
      {"media data past the end of the file", kFtyp + mdat.substr(0, 100), true, BmffLook::Walked, false, 0, false, 0,
       0},
      {"media data to the end", kFtyp + BigEndian(0, 4) + "mdat" + Moov(kCreated), false, BmffLook::Short, false, 0,
       false, 0, 0},
      {"media data to the end of the file", kFtyp + BigEndian(0, 4) + "mdat" + Moov(kCreated), true, BmffLook::Walked,
       false, 0, false, 0, 0},
      {"movie header cut", kFtyp + Moov(kCreated).substr(0, 20), false, BmffLook::Short, false, 0, false, 0, 0},
      {"a box shorter than its header", kFtyp + BigEndian(4, 4) + "free" + Moov(kCreated), true, BmffLook::Walked, false,
       0, false, 0, 0},
      {"a child longer than its box", kFtyp + Box("moov", BigEndian(500, 4) + "mvhd" + std::string(40, '\0')), true,
       BmffLook::Walked, false, 0, false, 0, 0},
      {"not a box file", "\xFF\xD8\xFF\xE1" + std::string(100, '\0'), false, BmffLook::NotBmff, false, 0, false, 0, 0},
      {"Exif item", heif(5000, ""), false, BmffLook::Walked, false, 0, true, 5000, 100},
      {"past a colour profile of a bad length", heif(5000, badColour), false, BmffLook::Walked, false, 0, true, 5000,
       100},
      {"item locations before the item list",
       kHeif + Meta(Iloc(2, {{2, 0, {{900, 60}}}}) + Iinf({Infe(2, "Exif")})), false, BmffLook::Walked, false, 0, true,
       900, 60},
      {"in the item data box", inData, true, BmffLook::Walked, false, 0, true, inData.find("idat") + 4 + 4, 8},
      {"item data past the bytes given", idatAt, false, BmffLook::Walked, false, 0, true, inData.find("idat") + 4 + 4,
       8},
      {"in two pieces", kHeif + Meta(Iinf({Infe(2, "Exif")}) + Iloc(1, {{2, 0, {{900, 60}, {2000, 10}}}})), true,
       BmffLook::Walked, false, 0, false, 0, 0},
      {"no Exif item", kHeif + Meta(Iinf({Infe(1, "hvc1")}) + Iloc(0, {{1, 0, {{900, 60}}}})) + mdat, true,
       BmffLook::Walked, false, 0, false, 0, 0},
      {"an Exif item with no place", kHeif + Meta(Iinf({Infe(2, "Exif")}) + Iloc(0, {{1, 0, {{900, 60}}}})), true,
       BmffLook::Walked, false, 0, false, 0, 0},
      {"item list cut", heif(5000, "").substr(0, kHeif.size() + 60), false, BmffLook::Short, false, 0, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const BmffDates found = Walk(c.bytes, c.whole);
    // The fields are compared even where nothing is found, so the finder must leave them false or
    // zero then.
    EXPECT_EQ(found.look, c.look);
    EXPECT_EQ(found.movie, c.movie);
    EXPECT_EQ(found.movieCreated, c.created);
    EXPECT_EQ(found.exif, c.exif);
    EXPECT_EQ(found.exifOffset, c.exifOffset);
    EXPECT_EQ(found.exifSize, c.exifSize);
  }
}

TEST(BmffDates, TheExifItemsHeaderLeadsToItsTiffBlock) {
  const struct {
    const char* what;
    std::string item;
    bool found;
    // Counted from the start of the item. The item opens with a 4-byte offset counted from just
    // after itself: 6 leads to 4 + 6 = 10. An offset of 0 that lands on the segment id also gives
    // 10, because the id's 6 bytes are skipped.
    std::size_t offset;
  } cases[] = {
      {"right after the header", BigEndian(0, 4) + std::string("II*\0", 4) + std::string(8, '\0'), true, 4},
      {"after the segment id", BigEndian(6, 4) + std::string("Exif\0\0", 6) + std::string("MM\0*", 4) + std::string(8, '\0'), true, 10},
      {"the id without its offset", BigEndian(0, 4) + std::string("Exif\0\0", 6) + std::string("MM\0*", 4) + std::string(8, '\0'), true,
       10},
      {"an offset past the item", BigEndian(100, 4) + std::string("II*\0", 4) + std::string(8, '\0'), false, 0},
      {"no TIFF header there", BigEndian(0, 4) + "JUNK" + std::string(8, '\0'), false, 0},
      {"too short", std::string("\0\0", 2), false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::size_t offset = 0;
    EXPECT_EQ(ExifItemTiff(reinterpret_cast<const unsigned char*>(c.item.data()), c.item.size(), offset), c.found);
    // On failure the offset is not compared, so the 0 in those rows promises nothing.
    if (c.found) {
      EXPECT_EQ(offset, c.offset);
    }
  }
}

TEST(BmffDates, AColourProfileOfABadLengthCostsTheExifBlockNothing) {
  // The sample HEIF photo with its colour profile given a length that is not its own, as
  // a current phone writes it: the Exif block still gives the date.
  std::string bytes = test::PhotoBytes("other/IMG_5195.HEIC");
  const std::size_t profile = bytes.find("colrprof");
  // Without this stop, npos + 8 would wrap round to 7 and the replacement would damage the start
  // of the file instead.
  ASSERT_NE(profile, std::string::npos);
  // The profile's length is its first field, right after the 8 characters matched. Four bytes
  // replace four, so box sizes and item offsets elsewhere in the file stay true.
  bytes.replace(profile + 8, 4, BigEndian(0x7FFFFFF0, 4));
  test::TempTree tree;
  tree.File("IMG_5195.HEIC", bytes);
  const auto reader = MakeCaptureDateReader();
  fs::NativeFileSystem fs;
  FileDate date;
  ASSERT_EQ(ReadFileDate(fs, reader.get(), fs::kCurrentDir, tree.Path("IMG_5195.HEIC"), date), 0);
  EXPECT_EQ(date.origin, DateOrigin::Capture);
  EXPECT_EQ(date.captured, (WallClock{2021, 4, 11, 15, 47, 53}));
}

#ifndef _WIN32
WallClock OnLocalClock(std::int64_t utc) {
  platform::CalendarTime t;
  // A failed conversion gives an empty WallClock, which then shows up as a mismatch in the
  // comparison.
  if (!platform::UtcToLocalTime(utc, t)) return {};
  return WallClock{t.year, t.month, t.day, t.hour, t.minute, t.second};
}

// Videos made by ffmpeg in every brand a camera or phone writes, with the movie header
// before the media data and after it, and long enough that the header lies past the
// first bytes read: each gives its creation time, on the local clock.
TEST(BmffDates, VideosOfEveryBrandGiveTheirCreationTime) {
  const struct {
    const char* name;
    std::vector<std::string> options;
    // Four characters, padded with spaces, as they stand at byte 8 of the file, after the first
    // box's size and type.
    const char* brand;
  } kinds[] = {
      {"a.mp4", {}, "isom"},         {"b.mp4", {"-brand", "mp42"}, "mp42"}, {"c.m4v", {}, "M4V "},
      {"d.3gp", {}, "3gp4"},         {"e.3g2", {}, "3g2a"},                 {"f.mov", {}, "qt  "},
  };
  test::TempTree tree;
  const auto reader = MakeCaptureDateReader();
  fs::NativeFileSystem fs;
  for (const auto& kind : kinds) {
    for (const bool headerFirst : {false, true}) {
      SCOPED_TRACE(testing::Message() << kind.name << (headerFirst ? ", header first" : ", header last"));
      const std::string path = tree.Path(std::string(headerFirst ? "first-" : "last-") + kind.name);
      std::vector<std::string> args = {"/usr/bin/ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                       "testsrc=duration=2:size=320x240:rate=10", "-c:v", "mpeg4", "-q:v", "2",
                                       "-metadata", "creation_time=2019-07-04T21:05:09Z"};
      // ffmpeg applies options to the next file named, so these must come before the output path,
      // which is added last.
      args.insert(args.end(), kind.options.begin(), kind.options.end());
      if (headerFirst) args.insert(args.end(), {"-movflags", "+faststart"});
      args.push_back(path);
      const test::ProcessResult made = test::RunProcess(args);
      // A missing or failing ffmpeg fails the test rather than skipping it.
      ASSERT_EQ(made.exitCode, 0) << "ffmpeg (scripts/setup.sh installs it): " << made.err;
      const std::string bytes = tree.Read(std::filesystem::path(path).filename().string());
      // Guards the premise: in a shorter file the first read would already hold a header written
      // last.
      ASSERT_GT(bytes.size(), kCaptureFirstBytes);
      ASSERT_EQ(bytes.substr(8, 4), kind.brand);
      // Confirms that ffmpeg really placed the boxes in the order this round is meant to test.
      EXPECT_EQ(bytes.find("moov") < bytes.find("mdat"), headerFirst);
      FileDate date;
      ASSERT_EQ(ReadFileDate(fs, reader.get(), fs::kCurrentDir, path, date), 0);
      EXPECT_EQ(date.origin, DateOrigin::Capture);
      EXPECT_EQ(date.captured, OnLocalClock(1562274309));
    }
  }
  // Longer than any file read whole, its movie header after its media data: the header
  // is read where it lies (noise, which hardly compresses, makes the media data long).
  for (const auto& [name, brand] : {std::pair{"long.mp4", "mp42"}, std::pair{"long.mov", "qt  "}}) {
    SCOPED_TRACE(name);
    const std::string path = tree.Path(name);
    std::vector<std::string> args = {"/usr/bin/ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                     "color=c=gray:size=320x240:rate=25:duration=7", "-vf", "noise=alls=100:allf=t",
                                     "-c:v", "mpeg4", "-q:v", "1", "-metadata", "creation_time=2019-07-04T21:05:09Z"};
    // The .mov file needs no option, since its container already writes the "qt  " brand checked
    // below.
    if (std::string(brand) == "mp42") args.insert(args.end(), {"-brand", "mp42"});
    args.push_back(path);
    const test::ProcessResult made = test::RunProcess(args);
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const std::string bytes = tree.Read(name);
    // Makes sure that reading up to the whole-file limit cannot reach the end, where the header
    // lies.
    ASSERT_GT(bytes.size(), kCaptureWholeBytes);
    ASSERT_EQ(bytes.substr(8, 4), brand);
    ASSERT_GT(bytes.rfind("moov"), bytes.find("mdat"));
    FileDate date;
    ASSERT_EQ(ReadFileDate(fs, reader.get(), fs::kCurrentDir, path, date), 0);
    EXPECT_EQ(date.origin, DateOrigin::Capture);
    EXPECT_EQ(date.captured, OnLocalClock(1562274309));
  }
  // Made without a creation time: none.
  const std::string path = tree.Path("none.mp4");
  ASSERT_EQ(test::RunProcess({"/usr/bin/ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=duration=1:size=64x48:rate=5",
                              "-c:v", "mpeg4", path})
                .exitCode,
            0);
  FileDate date;
  ASSERT_EQ(ReadFileDate(fs, reader.get(), fs::kCurrentDir, path, date), 0);
  EXPECT_EQ(date.origin, DateOrigin::Created);
  // Set because a capture date was looked for and not found, so the file's own time stands in.
  EXPECT_TRUE(date.fellBack);
}
#endif

}  // namespace
}  // namespace zelmor
