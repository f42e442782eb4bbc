// Seeded random card trees gathered by zelmor-run with random options, on the temporary
// folder (ext4; now and then from /dev/shm, another device) and on exFAT through FUSE; the
// first run killed at a random file-system call or left alone, then a next run and undos.
// The trees hold what cards hold: RAW + JPEG + XMP groups, files equal in bytes, empty
// files, names that differ only in case, times at and beyond the edges of FAT's range
// (1980-2107) and the moment of writing, names the destination holds already. The options:
// every mode (move, copy, copy then delete, rename in place), companions, skipping files
// the destination holds, capture order, date and numbered folders, removing emptied folders.
// After every step the disk alone is judged, never the program's own records:
//   - every byte string that existed before exists after, as often as before;
//   - no file under a final name holds bytes that no file held before (nothing torn);
//   - no file is replaced: a path keeps its bytes until the program moves it away, and the
//     destination's own files are never touched;
//   - what the runner's report (its JSON) says it did is on the disk: every file it calls
//     already in the destination has a twin there with its bytes and stayed, every file
//     it failed stayed, and it moved, copied or renamed as many files as appeared;
//   - an undo reports nothing left, and after it the tree is the one before that run,
//     names and bytes; after the last, the one before the first run, folders too.
// A killed run is the runner's run made in a child of the test over the layer of the
// kill-point tests, killed as its n-th file-system call returns; the other steps are
// zelmor-run's own command lines. A failing seed prints them, the disk after each step and
// the variables that replay it: ZELMOR_SEED=n runs that seed alone, ZELMOR_KEEP=1 keeps
// the disk at its end, ZELMOR_NO_KILL=1 makes every first run a zelmor-run left alone (a
// replay by command lines only). ZELMOR_RANDOM_RUNS=n sets how many seeds the entries of a
// kind share (the entry labelled slow runs many more). Combinations that meet a fault
// being mended elsewhere are changed to miss it (kKnownFaults, each naming its fault);
// ZELMOR_ALL_COMBINATIONS=1 runs them as drawn.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cli/CliRunView.h"
#include "engine/AsciiCase.h"
#include "engine/journal/Journal.h"
#include "engine/journal/RunJournals.h"
#include "engine/platform/RecordFile.h"
#include "filesystems/Mounts.h"
#include "settings/FormValues.h"
#include "model/MainModel.h"
#include "run/SearchControl.h"
#include "settings/UserFolders.h"
#include "support/KillPoints.h"
#include "support/Photos.h"
#include "support/Process.h"
#include "support/RandomNames.h"
#include "support/TempTree.h"

namespace zelmor {
namespace {

namespace stdfs = std::filesystem;
using test::Random;

// Where the sources or the destination of a seed lie: the temporary folder, a file
// system in memory (another device, so that a move copies), or the card file system the
// entry mounts (exFAT or FAT32 through FUSE).
enum class Place { Temporary, Memory, Card };

// A file the tree is made of, below the seed's "src" or "dest".
struct TreeFile {
  std::string rel;
  std::string content;
  struct timespec modified;
};

struct Scenario {
  Settings settings;
  FormValues values;  // the texts: prefix, extensions, digits, next serial
  std::vector<TreeFile> files;
  Place source = Place::Temporary;
  Place dest = Place::Temporary;
  test::FileSystemKind card = test::FileSystemKind::Ext4;  // what Place::Card is
  long killAt = 0;   // 0: the first run is left alone
  // The first run (when it is to be killed) moves without renames that keep the file, as
  // on a layer that has none or between two mounts of one disk.
  bool refuseRenames = false;
  bool nextRun = false;
  int undos = 0;     // how many of the runs are undone, newest first
};

// ---- The trees ----

std::vector<std::string> SamplePhotos() {
  std::vector<std::string> photos;
  for (const auto& e : stdfs::directory_iterator(test::PhotoPath("exif-org"))) {
    std::ifstream in(e.path(), std::ios::binary);
    photos.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::sort(photos.begin(), photos.end());
  return photos;
}

std::string RandomBytes(Random& r, int size, int id) {
  std::string s = "bytes " + std::to_string(id) + ":";
  for (int i = 0; i < size; ++i) s += static_cast<char>(r.Below(256));
  return s;
}

// Times where card file systems end: FAT and exFAT keep 1980-2107 in 2 s (FAT) or 10 ms
// steps; before 1970, at the 32-bit end, past 2107, ordinary ones with nanoseconds, and
// the moment the file is written.
struct timespec RandomTime(Random& r) {
  static const std::vector<std::time_t> edges = {
      -315619200,  // 1960-01-01
      0,           // 1970-01-01
      315532799,   // 1979-12-31 23:59:59
      315532800,   // 1980-01-01 00:00:00
      315532801,   // an odd second
      951782400,   // 2000-02-29
      2147483647,  // the 32-bit end, 2038-01-19
      2147483648,
      4354819198,  // 2107-12-31 23:59:58
      4354819200,  // 2108-01-01
      7258118400,  // 2200-01-01
  };
  // A file written just before the run, such as an empty file a user made.
  if (r.OneIn(4)) return {0, UTIME_OMIT};
  if (r.OneIn(3)) return {r.Pick(edges), r.OneIn(2) ? 0 : 1 + r.Below(999999999)};
  return {978307200 + static_cast<std::time_t>(r.Below(700000000)), r.Below(1000000000)};
}

// A name as a camera, a phone or a user gives it; portable where the tree is on exFAT.
std::string Stem(Random& r, int id, test::NameRules rules) {
  switch (r.Below(4)) {
    case 0: return "IMG_" + std::to_string(1000 + id);
    case 1: return "DSC" + std::to_string(id % 3);  // stems shared across folders
    case 2: return "IMG" + std::string(id % 2 == 0 ? "000000" : "000001");  // the serial form
    default: return test::HostileStem(r, id, rules);
  }
}

Scenario Generate(std::uint64_t seed, Place source, Place dest) {
  Random r(seed);
  static const std::vector<std::string> photos = SamplePhotos();
  Scenario s;
  s.source = source;
  s.dest = dest;
  const test::NameRules rules = source == Place::Card ? test::NameRules::Portable : test::kSystemNames;
  // A case-insensitive file system holds one of two names that differ only in case.
  std::set<std::string> taken;
  const auto add = [&](const std::string& rel, const std::string& content) {
    const bool folded = rel.rfind("dest/", 0) == 0 ? dest == Place::Card : source == Place::Card;
    std::string key = rel;
    if (folded) {
      for (char& c : key) c = AsciiUpper(c);
    }
    if (!taken.insert(key).second) return;
    s.files.push_back({rel, content, RandomTime(r)});
  };
  std::vector<std::string> contents;  // for files equal in bytes
  const auto content = [&](int id) -> std::string {
    if (!contents.empty() && r.OneIn(5)) return r.Pick(contents);
    std::string c;
    if (r.OneIn(12)) {
      c.clear();  // an empty file
    } else if (r.OneIn(4)) {
      c = r.Pick(photos);  // a real photo, with its capture date
      if (r.OneIn(2)) c += "trailer " + std::to_string(id);  // the same date, other bytes
    } else {
      c = RandomBytes(r, r.Below(3000), id);
    }
    contents.push_back(c);
    return c;
  };

  std::vector<std::string> folders = {"src", "src/DCIM/100CANON", "src/DCIM/101CANON"};
  for (int i = 0; i < r.Below(3); ++i) folders.push_back(r.Pick(folders) + "/" + test::HostileStem(r, 100 + i, rules));
  const int groups = 3 + r.Below(8);
  int id = 0;
  for (int g = 0; g < groups; ++g) {
    const std::string folder = r.Pick(folders);
    const std::string stem = Stem(r, ++id, rules);
    add(folder + "/" + stem + "." + r.Pick(std::vector<std::string>{"JPG", "jpg", "jpeg", "png"}), content(id));
    if (r.OneIn(2)) add(folder + "/" + stem + "." + r.Pick(std::vector<std::string>{"CR2", "cr2", "NEF"}), content(++id));
    if (r.OneIn(3)) add(folder + "/" + stem + "." + r.Pick(std::vector<std::string>{"xmp", "XMP"}), content(++id));
    if (r.OneIn(8)) add(folder + "/" + stem + ".JPG.xmp", content(++id));
    if (r.OneIn(8)) add(folder + "/" + stem + ".wav", content(++id));
    // Companions whose names differ only in case (from a case-sensitive disk).
    if (r.OneIn(6)) {
      std::string lower = stem;
      for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
      add(folder + "/" + stem + ".XMP", content(++id));
      add(folder + "/" + stem + ".xmp", content(++id));
      if (r.OneIn(2)) add(folder + "/" + lower + ".cr2", content(++id));
    }
  }
  // Files the run does not take.
  for (int i = 0; i < r.Below(4); ++i) add(r.Pick(folders) + "/" + test::HostileName(r, 200 + i, rules), content(200 + i));
  const int sourceFiles = static_cast<int>(s.files.size());

  // The destination: serial names taken already (also a companion's), and photos the
  // sources hold too.
  for (const char* name : {"IMG000000.JPG", "IMG000001.jpg", "IMG000001.CR2", "IMG000002.xmp", "000000/IMG000003.JPG",
                           "2005/06/IMG000004.jpg", "日付なし/IMG000005.JPG"}) {
    if (r.OneIn(3)) add(std::string("dest/") + name, "resident " + std::string(name));
  }
  for (int i = 0; i < 3; ++i) {
    if (r.OneIn(3)) add("dest/old/" + std::to_string(i) + ".jpg", s.files[static_cast<std::size_t>(r.Below(sourceFiles))].content);
  }

  Settings& o = s.settings;
  o.MoveFile = r.OneIn(5) ? 0 : 1;  // rename in place, or gather into the destination
  o.ExtMode = r.Below(3);           // move, copy, copy then delete
  if (o.MoveFile == 0 && o.ExtMode == 1) o.ExtMode = 0;  // a copy in place is no run
  o.Numbering = o.MoveFile == 0 || !r.OneIn(4) ? 1 : 0;
  o.Partition = r.Pick(std::vector<int>{0, 0, 2, 5});
  o.DelFolder = r.Below(2);
  o.nInit = r.Pick(std::vector<int>{0, 0, 1, 998, 999999});
  o.order = r.Pick(std::vector<int>{6, 6, 3});
  o.swDate0 = 0;
  o.swDate1 = 0;
  o.DateSource = r.Below(2);
  o.SerialOrder = r.OneIn(3) ? 1 : 0;
  o.FolderLayout = r.OneIn(2) ? 0 : 1 + r.Below(3);
  o.KeepCompanions = r.Below(2);
  o.SkipIdentical = r.OneIn(2) ? 1 : 0;
  s.values.prefix = "IMG";
  s.values.extensions = r.Pick(std::vector<std::string>{"jpg;jpeg", "jpg;png", "jpg;cr2", "jpg;jpeg;xmp"});

  s.killAt = r.OneIn(2) ? 1 + r.Below(7 * sourceFiles) : 0;  // a whole run makes some 4 to 8 calls a file
  s.nextRun = r.OneIn(2);
  const int runs = 1 + (s.nextRun ? 1 : 0);
  s.undos = r.OneIn(5) ? r.Below(runs) : runs;
  s.refuseRenames = s.killAt != 0 && r.OneIn(3);
  return s;
}

// ---- Faults being mended ----

// Combinations left out while a fault this test found is mended elsewhere: each names
// the fault, says which seeds meet it and how such a seed is changed to miss it. With
// ZELMOR_ALL_COMBINATIONS=1 the seeds run as drawn, to see whether a fault is mended.
struct KnownFault {
  const char* fault;
  bool (*meets)(const Scenario&);
  void (*avoid)(Scenario&);
};

bool LongName(const TreeFile& f) { return f.rel.size() - f.rel.rfind('/') > 200; }

const KnownFault kKnownFaults[] = {
    // fusefat (1.0) refuses a rename over an existing file whose long name takes 21
    // directory entries (a name of 255 bytes) with "Operation not permitted" once the
    // folder holds other long names, on the 512-byte clusters of a small card; into an
    // empty folder, or with 4 KiB clusters, the same rename works. An undo puts a file back
    // by renaming it over the name it reserved, so such a file stays where the run put it,
    // and the undo says why (exit 1): nothing is lost, and it is the driver's limit.
    {"undo on FAT32 (fusefat): a file whose name is 255 bytes long is not put back ('Operation not permitted')",
     [](const Scenario& s) {
       return s.card == test::FileSystemKind::Fat32 && std::any_of(s.files.begin(), s.files.end(), LongName);
     },
     [](Scenario& s) { s.files.erase(std::remove_if(s.files.begin(), s.files.end(), LongName), s.files.end()); }},
};

// The faults a seed's drawing met and was changed to miss.
std::vector<const char*> AvoidKnownFaults(Scenario& s) {
  std::vector<const char*> met;
  if (std::getenv("ZELMOR_ALL_COMBINATIONS") != nullptr) return met;
  for (const KnownFault& f : kKnownFaults) {
    if (!f.meets(s)) continue;
    f.avoid(s);
    met.push_back(f.fault);
  }
  return met;
}

// ---- The disk ----

struct Seen {
  std::string content;
  bool folder = false;
  bool temporary = false;  // a run's hidden temporary
};
using World = std::map<std::string, Seen>;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void Look(const std::string& root, const std::string& rel, World& world) {
  DIR* dir = ::opendir((root + rel).c_str());
  if (dir == nullptr) return;
  std::vector<std::pair<std::string, unsigned char>> entries;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") entries.emplace_back(name, e->d_type);
  }
  ::closedir(dir);
  for (const auto& [name, type] : entries) {
    const std::string path = rel + "/" + name;
    struct stat st {};
    if (::lstat((root + path).c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      world[path + "/"] = {std::string(), true, false};
      Look(root, path, world);
    } else {
      world[path] = {ReadFile(root + path), false, name.rfind(".zelmor-", 0) == 0};
    }
  }
}

// Both sides of a seed by path ("src/...", "dest/...").
World Observe(const std::string& src, const std::string& dest, bool inPlace) {
  World world;
  Look(src, "", world);
  World out;
  for (auto& [p, s] : world) out["src" + p] = s;
  if (!inPlace) {
    World d;
    Look(dest, "", d);
    for (auto& [p, s] : d) out["dest" + p] = s;
  }
  return out;
}

// What a file holds, short enough for a message: its size and a hash of its bytes.
std::string Short(const std::string& content) {
  return std::to_string(content.size()) + " bytes #" + std::to_string(std::hash<std::string>{}(content));
}

std::string Describe(const World& w) {
  std::string out;
  for (const auto& [p, s] : w) out += "    " + p + (s.folder ? "" : "  " + Short(s.content)) + "\n";
  return out;
}

// ---- The invariants ----

struct Judge {
  const World& before;  // before the first run
  bool inPlace;         // names in the sources are given again by the run
  std::string& log;

  std::multiset<std::string> NonEmpty(const World& w) const {
    std::multiset<std::string> c;
    for (const auto& [p, s] : w) {
      if (!s.folder && !s.temporary && !s.content.empty()) c.insert(s.content);
    }
    return c;
  }

  void Step(const World& prev, const World& after, const std::string& step) const {
    SCOPED_TRACE(step);
    log += "  the disk " + step + ":\n" + Describe(after);
    Check(prev, after);
  }

  void Check(const World& prev, const World& after) const {
    // Nothing lost: as many of each byte string as before the first run, and as many
    // empty files.
    const std::multiset<std::string> had = NonEmpty(before), has = NonEmpty(after);
    for (auto it = had.begin(); it != had.end(); it = had.upper_bound(*it)) {
      EXPECT_GE(has.count(*it), had.count(*it)) << "lost: " << Short(*it) << ", held before by " << Holders(before, *it);
    }
    const auto empties = [](const World& w) {
      return std::count_if(w.begin(), w.end(), [](const auto& e) { return !e.second.folder && e.second.content.empty(); });
    };
    EXPECT_GE(empties(after), empties(before)) << "empty files lost";
    // Nothing torn or foreign under a final name.
    for (const auto& [p, s] : after) {
      if (!s.folder && !s.temporary && !s.content.empty()) {
        EXPECT_TRUE(had.count(s.content) != 0) << p << " holds bytes no file held (" << Short(s.content) << ")";
      }
    }
    // Nothing replaced: a file keeps its bytes while it keeps its path; only a run that
    // renames in place may give a name it freed to another of its files.
    for (const auto& [p, s] : prev) {
      if (s.folder || s.temporary || s.content.empty()) continue;
      if (inPlace && p.rfind("src/", 0) == 0) continue;
      const auto it = after.find(p);
      if (it != after.end()) {
        EXPECT_EQ(Short(it->second.content), Short(s.content)) << "replaced: " << p;
      }
    }
    // The destination's own files are never touched.
    for (const auto& [p, s] : before) {
      if (s.folder || p.rfind("dest/", 0) != 0) continue;
      const auto it = after.find(p);
      EXPECT_TRUE(it != after.end() && it->second.content == s.content) << "the destination's " << p << " changed";
    }
  }

  static std::string Holders(const World& w, const std::string& content) {
    std::string out;
    for (const auto& [p, s] : w) {
      if (!s.folder && s.content == content) out += (out.empty() ? "" : ", ") + p;
    }
    return out;
  }
};

// The files as an undo must leave them: names and bytes, without the hidden temporaries and
// the empty reservations a cut run left, which a next run removes.
std::map<std::string, std::string> Files(const World& w, const World& first) {
  std::map<std::string, std::string> files;
  for (const auto& [p, s] : w) {
    if (s.folder || s.temporary) continue;
    if (s.content.empty() && first.count(p) == 0) continue;
    files[p] = Short(s.content);
  }
  return files;
}

// ---- The steps ----

struct Seed {
  std::uint64_t seed;
  Scenario s;
  std::string srcRoot, destRoot, ini;
  std::string log;  // what was done, to replay it

  // The path of the disk's file that the report names by `absolute`: the JSON holds a
  // name that is no UTF-8 with each bad byte replaced, so such a name is matched by its
  // replaced form among the paths `known`.
  std::string Key(const std::string& absolute, const World& known) const {
    std::string key = absolute;
    if (absolute.rfind(srcRoot + "/", 0) == 0) key = "src" + absolute.substr(srcRoot.size());
    if (absolute.rfind(destRoot + "/", 0) == 0) key = "dest" + absolute.substr(destRoot.size());
    if (known.count(key) != 0) return key;
    for (const auto& [p, seen] : known) {
      if (AsInReport(p) == key) return p;
    }
    return key;
  }
  static std::string AsInReport(const std::string& path) {
    return nlohmann::json::parse(nlohmann::json(path).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))
        .get<std::string>();
  }
};

std::string Quoted(const std::string& a) {
  std::string q = "'";
  for (char c : a) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

test::ProcessResult ZelmorRun(Seed& d, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {ZELMOR_RUN_PATH, "--settings", d.ini, "--json", "--progress", "never"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string line;
  for (const auto& a : argv) line += (line.empty() ? "" : " ") + Quoted(a);
  d.log += "  " + line + "\n";
  test::ProcessResult r = test::RunProcess(argv);
  d.log += "    exit " + std::to_string(r.exitCode) + ", stdout:\n" + r.out.substr(0, 4000) +
           (r.err.empty() ? "" : "    stderr:\n" + r.err) + "\n";
  return r;
}

// The run of zelmor-run, in a child of this process that is killed as its file-system call
// `killAt` returns: the settings file read, the run made and its next serial stored as the
// runner makes them, over the layer of the kill-point tests.
bool KilledRun(Seed& d, long killAt, bool refuseRenames) {
  d.log += "  the run of the settings file as zelmor-run makes it, killed after file-system call " +
           std::to_string(killAt) + (refuseRenames ? ", renames that keep the file refused" : "") +
           " (in a child of the test; ZELMOR_SEED replays it)\n";
  const std::string ini = d.ini;
  std::fflush(nullptr);  // or the child writes out what this process has buffered
  test::Process run({"killed-run"}, {}, [ini, killAt, refuseRenames] {
    test::Countdown countdown;
    countdown.killAt = killAt;
    test::InnerPoints inner(countdown);
    test::KillingFileSystem fs(inner, countdown);
    fs.refuseRenames = refuseRenames;
    Settings settings;
    FormValues values;
    LoadSettings(ini, settings, values);
    std::atomic<std::int32_t> runState{0};
    CliRunView view(values);
    HandOff handOff;
    int code = 0;
    {
      SearchControl control(fs, settings, runState, view, handOff);
      control.SetJournals(JournalsFor(ini));
      if (StartCommand(control, values) != PrepareResult::Ready) ::_exit(2);
      control.WaitForRun();
      control.StopSearch();
      values.nextSerial = std::to_string(control.LastRun().nextSerial);
      code = control.LastRun().outcome.failures.empty() ? 0 : 1;
    }
    Settings stored;
    FormValues kept;
    LoadSettings(ini, stored, kept);
    kept.nextSerial = values.nextSerial;
    SaveSettings(ini, stored, kept);
    std::printf("%ld\n", countdown.calls.load());
    std::fflush(nullptr);
    ::_exit(code);
  });
  const test::ProcessResult r = run.Wait();
  const bool killed = r.exitCode == 128 + SIGKILL;
  d.log += std::string("    ") +
           (killed ? "killed" : "ended before that call, exit " + std::to_string(r.exitCode) + ", calls made: " + r.out) + "\n";
  EXPECT_TRUE(killed || r.exitCode == 0 || r.exitCode == 1) << r.err;
  // The system may let go of a killed process's lock on its journal a moment after it
  // reports the death; until then the run counts as still going.
  for (const std::string& j : ListJournals(JournalsFor(d.ini))) {
    for (int waited = 0; platform::RecordFileInUse(j) && waited < 5000; ++waited) ::usleep(1000);
  }
  return killed;
}

// What the seeds of an entry did, to show that they reached what they test.
struct Totals {
  std::map<std::string, long> avoided;  // seeds changed to miss each fault being mended
  long killed = 0;                      // runs killed in mid-work
  long runs = 0;                        // runs of zelmor-run
  long undos = 0;
  long failures = 0;                    // files the runs reported failed
  long alreadyThere = 0;                // files the runs reported already in the destination
};

// What the runner's JSON says of a run, held against the disk.
void CheckReport(const Seed& d, const test::ProcessResult& r, const World& prev, const World& after, Totals& totals) {
  SCOPED_TRACE("the report of the run");
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(r.out);
  } catch (const std::exception& e) {
    ADD_FAILURE() << "the runner's output is no JSON (" << e.what() << "):\n" << r.out;
    return;
  }
  EXPECT_EQ(r.exitCode, doc["failures"].empty() ? 0 : 1);
  ++totals.runs;
  totals.failures += static_cast<long>(doc["failures"].size());
  totals.alreadyThere += static_cast<long>(doc["already_there"].size());
  for (const auto& a : doc["already_there"]) {
    const std::string source = d.Key(a["source"].get<std::string>(), prev);
    const std::string twin = d.Key(a["twin"].get<std::string>(), after);
    const auto was = prev.find(source);
    if (was == prev.end()) {
      ADD_FAILURE() << "called already in the destination, but it was not there before the run: " << source;
      continue;
    }
    const auto stays = after.find(source);
    EXPECT_TRUE(stays != after.end() && stays->second.content == was->second.content)
        << source << " is called already in the destination, but did not stay";
    const auto t = after.find(twin);
    EXPECT_TRUE(t != after.end() && t->second.content == was->second.content)
        << source << " is called already in the destination as " << twin << ", which does not hold its bytes";
  }
  for (const auto& f : doc["failures"]) {
    const std::string path = d.Key(f["path"].get<std::string>(), prev);
    const auto was = prev.find(path);
    if (was == prev.end() || was->second.folder) continue;
    const auto stays = after.find(path);
    EXPECT_TRUE(stays != after.end() && stays->second.content == was->second.content)
        << path << " failed (" << f["action"] << "), but is not where it was with its bytes";
  }
  // Each file moved, copied or renamed appears under a name it did not have.
  std::set<std::pair<std::string, std::string>> had, appeared;
  for (const auto& [p, s] : prev) {
    if (!s.folder && !s.temporary) had.emplace(p, s.content);
  }
  for (const auto& [p, s] : after) {
    if (!s.folder && !s.temporary && had.count({p, s.content}) == 0) appeared.emplace(p, s.content);
  }
  const auto count = [&doc](const char* key) { return doc.contains(key) ? doc[key].get<std::uint64_t>() : 0u; };
  const std::uint64_t done = count("moved") + count("copied") + count("copiedAndDeleted") + count("renamed");
  // Each is named by the operation done: a copy run copies, a run that copies then deletes
  // moves nothing.
  if (d.s.settings.MoveFile != 0 && d.s.settings.ExtMode == 1) {
    EXPECT_EQ(count("copied"), done) << r.out;
  }
  if (d.s.settings.MoveFile != 0 && d.s.settings.ExtMode == 2) {
    EXPECT_EQ(count("moved"), 0u) << r.out;
  }
  std::string list;
  for (const auto& [p, c] : appeared) list += "\n    " + p + "  " + Short(c);
  EXPECT_EQ(done, appeared.size()) << "moved " << count("moved") << ", copied " << count("copied")
                                   << ", copied and deleted " << count("copiedAndDeleted") << ", renamed "
                                   << count("renamed") << "; files that appeared:" << list << "\nthe disk before the run:\n"
                                   << Describe(prev);
}

void CheckUndo(const test::ProcessResult& r) {
  SCOPED_TRACE("the report of the undo");
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(r.out);
  } catch (const std::exception& e) {
    ADD_FAILURE() << "the undo's output is no JSON (" << e.what() << "):\n" << r.out;
    return;
  }
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(doc["left"].empty()) << doc["left"].dump();
}

// The folders one entry of the test runs its seeds in.
struct Places {
  std::string temporary;        // the temporary folder
  std::string card;             // the card file system mounted, or empty
  std::string cardName;         // what it is
  test::FileSystemKind cardKind = test::FileSystemKind::Ext4;
  std::string memory;           // on another device than the temporary folder, or empty
};

// Writes the tree; a file whose path the tree holds already as a folder (or the other way
// round), or whose name its file system refuses (fusefat takes no name beyond ASCII), is
// left out of it.
void WriteTree(Scenario& s, const std::string& srcRoot, const std::string& destRoot) {
  stdfs::create_directories(srcRoot);
  stdfs::create_directories(destRoot);
  for (auto it = s.files.begin(); it != s.files.end();) {
    const TreeFile& f = *it;
    const bool inDest = f.rel.rfind("dest/", 0) == 0;
    const std::string path = (inDest ? destRoot : srcRoot) + f.rel.substr(inDest ? 4 : 3);
    std::error_code ec;
    stdfs::create_directories(stdfs::path(path).parent_path(), ec);
    const int fd = ec ? -1 : ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && (ec || errno == EEXIST || errno == EISDIR || errno == ENOTDIR || errno == EPERM || errno == EINVAL ||
                   errno == EILSEQ || errno == ENAMETOOLONG)) {
      it = s.files.erase(it);
      continue;
    }
    ASSERT_GE(fd, 0) << path << ": " << std::strerror(errno);
    ASSERT_EQ(::write(fd, f.content.data(), f.content.size()), static_cast<ssize_t>(f.content.size()));
    ::close(fd);
    const struct timespec times[2] = {f.modified, f.modified};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    ++it;
  }
}

void RunSeed(std::uint64_t seed, Place source, Place dest, const Places& places, Totals& totals) {
  const bool keep = std::getenv("ZELMOR_KEEP") != nullptr;
  Seed d{seed, Generate(seed, source, dest), {}, {}, {}, {}};
  Scenario& s = d.s;
  s.card = places.card.empty() ? test::FileSystemKind::Ext4 : places.cardKind;
  const std::vector<const char*> avoided = AvoidKnownFaults(s);
  for (const char* fault : avoided) ++totals.avoided[fault];
  if (std::getenv("ZELMOR_NO_KILL") != nullptr) s.killAt = 0;
  const auto parent = [&](Place p) {
    return p == Place::Card ? places.card : p == Place::Memory ? places.memory : places.temporary;
  };
  test::TempTree config(places.temporary);
  test::TempTree srcTree(parent(source));
  std::optional<test::TempTree> destTree;
  if (dest == source) {
    d.srcRoot = srcTree.Path("src");
    d.destRoot = srcTree.Path("dest");
  } else {
    destTree.emplace(parent(dest));
    d.srcRoot = srcTree.Path("src");
    d.destRoot = destTree->Path("dest");
  }
  d.ini = config.Path("Zelmor.ini");
  const bool inPlace = s.settings.MoveFile == 0;
  WriteTree(s, d.srcRoot, d.destRoot);
  if (testing::Test::HasFatalFailure()) return;
  s.values.destination = d.destRoot;
  s.values.folders = {{d.srcRoot, true}};
  s.values.nextSerial = std::to_string(s.settings.nInit);
  s.values.digits = std::to_string(s.settings.order);
  ShowSettings(s.settings, s.values);
  ASSERT_EQ(SaveSettings(d.ini, s.settings, s.values), 0);
  std::string changed;
  for (const char* fault : avoided) changed += "  changed to miss a fault being mended (" + std::string(fault) + ")\n";
  const auto placeName = [&places](Place p) {
    return p == Place::Card ? places.cardName : p == Place::Memory ? "/dev/shm" : "the temporary folder";
  };
  d.log = "seed " + std::to_string(seed) + ": sources on " + placeName(source) + ", destination on " + placeName(dest) +
          "; replay: ZELMOR_SEED=" + std::to_string(seed) + (keep ? "" : " ZELMOR_KEEP=1") +
          " ctest --preset debug -R RandomRuns\n" + changed + "  settings file " + d.ini + ":\n" + ReadFile(d.ini) + "\n";

  const World first = Observe(d.srcRoot, d.destRoot, inPlace);
  const Judge judge{first, inPlace, d.log};
  std::vector<World> beforeRun;  // the disk before each run
  World prev = first;

  beforeRun.push_back(prev);
  bool killed = false;
  if (s.killAt != 0) {
    killed = KilledRun(d, s.killAt, s.refuseRenames);
    totals.killed += killed ? 1 : 0;
    const World after = Observe(d.srcRoot, d.destRoot, inPlace);
    judge.Step(prev, after, killed ? "after the kill" : "after the run that was to be killed");
    prev = after;
  } else {
    const test::ProcessResult r = ZelmorRun(d, {});
    const World after = Observe(d.srcRoot, d.destRoot, inPlace);
    judge.Step(prev, after, "after the run");
    CheckReport(d, r, prev, after, totals);
    prev = after;
  }
  if (s.nextRun && !testing::Test::HasFailure()) {
    beforeRun.push_back(prev);
    const test::ProcessResult r = ZelmorRun(d, {});
    const World after = Observe(d.srcRoot, d.destRoot, inPlace);
    judge.Step(prev, after, "after the next run");
    CheckReport(d, r, prev, after, totals);
    prev = after;
  }
  const std::vector<std::string> journals = ListJournals(JournalsFor(d.ini));
  for (int u = 0; u < s.undos && !testing::Test::HasFailure(); ++u) {
    const std::size_t run = beforeRun.size() - 1 - static_cast<std::size_t>(u);
    if (run >= journals.size()) {
      // A run killed before its journal was made changed nothing.
      EXPECT_EQ(Files(prev, first), Files(beforeRun[run], first));
      continue;
    }
    const test::ProcessResult r = ZelmorRun(d, {"--undo", journals[run]});
    const World after = Observe(d.srcRoot, d.destRoot, inPlace);
    judge.Step(prev, after, "after undo " + std::to_string(u + 1));
    CheckUndo(r);
    ++totals.undos;
    EXPECT_EQ(Files(after, first), Files(beforeRun[run], first)) << "after undo " << u + 1 << ", the tree is not the one before the run";
    if (run == 0) {
      // Back to the start: names, bytes and folders.
      std::map<std::string, std::string> a, b;
      for (const auto& [p, x] : after) a[p] = Short(x.content);
      for (const auto& [p, x] : first) b[p] = Short(x.content);
      EXPECT_EQ(a, b) << "after the last undo the tree is not the one before the first run:\n"
                      << "before:\n" << Describe(first) << "after:\n" << Describe(after);
    }
    prev = after;
  }
  if (testing::Test::HasFailure()) {
    ADD_FAILURE() << d.log << "  the tree before the first run:\n" << Describe(first);
    if (keep) {
      // Kept where the next test does not remove them.
      const char* tmp = std::getenv("TMPDIR");
      const std::string kept = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zelmor-kept-seed-" +
                               std::to_string(seed);
      std::error_code ec;
      stdfs::create_directories(kept, ec);
      stdfs::copy(d.srcRoot, kept + "/src", stdfs::copy_options::recursive, ec);
      if (!inPlace) stdfs::copy(d.destRoot, kept + "/dest", stdfs::copy_options::recursive, ec);
      stdfs::copy(config.root(), kept + "/config", stdfs::copy_options::recursive, ec);
      std::printf("the disk at the end is kept in %s\n", kept.c_str());
    }
  }
}

// ---- The entries ----

long EnvNumber(const char* name, long fallback) {
  const char* text = std::getenv(name);
  return text == nullptr || *text == '\0' ? fallback : std::strtol(text, nullptr, 10);
}

// Seeds are dealt to the entries of one kind of place in turn, so that ctest runs them
// side by side.
struct Entry {
  const char* name;
  bool card;                   // on a card file system mounted for it, else on the temporary folder
  test::FileSystemKind kind;   // that card file system
  long firstSeed;              // the seeds of a kind of entry: from this one on,
  long seeds;                  // this many unless ZELMOR_RANDOM_RUNS says otherwise
  int shard;
  int shards;
};

// The layout of a seed: on the temporary folder (from /dev/shm now and then), or with the
// card file system on one side or both.
std::pair<Place, Place> LayoutOf(std::uint64_t seed, bool card, bool memory) {
  if (!card) {
    // From a card in memory to the disk, now and then.
    if (memory && seed % 4 == 3) return {Place::Memory, Place::Temporary};
    return {Place::Temporary, Place::Temporary};
  }
  switch (seed % 3) {
    case 0: return {Place::Card, Place::Temporary};  // from a card to the disk
    case 1: return {Place::Temporary, Place::Card};  // onto a card
    default: return {Place::Card, Place::Card};      // within a card
  }
}

void PrintTo(const Entry& e, std::ostream* out) { *out << e.name; }

class RandomRuns : public testing::TestWithParam<Entry> {};

TEST_P(RandomRuns, LoseNothingReportTrulyAndUndoExactly) {
  const Entry& e = GetParam();
  test::TempTree work;
  std::optional<test::Mount> mount;
  Places places;
  places.temporary = work.root();
  std::optional<test::TempTree> memory;
  struct stat shm {}, tmp {};
  if (::stat("/dev/shm", &shm) == 0 && ::stat(work.root().c_str(), &tmp) == 0 && shm.st_dev != tmp.st_dev &&
      ::access("/dev/shm", W_OK) == 0) {
    memory.emplace("/dev/shm");
    places.memory = memory->root();
  }
  if (e.card) {
    if (const std::string why = test::Mount::Unavailable(e.kind); !why.empty()) GTEST_SKIP() << why;
    mount.emplace(e.kind, work.Path(""));
    ASSERT_TRUE(mount->Error().empty()) << mount->Error();
    places.card = mount->Path();
    places.cardName = test::KindName(e.kind);
    places.cardKind = e.kind;
    places.temporary = work.Path("t");
    stdfs::create_directories(places.temporary);
  }
  const long one = EnvNumber("ZELMOR_SEED", 0);
  // The seeds of the exFAT entries follow those of the temporary folder's.
  const long count = EnvNumber("ZELMOR_RANDOM_RUNS", e.seeds);
  const long base = e.firstSeed - 1;
  long ran = 0;
  Totals totals;
  for (long seed = base + 1 + e.shard; seed <= base + count; seed += e.shards) {
    if (one != 0 && seed != one) continue;
    const auto [source, dest] = LayoutOf(static_cast<std::uint64_t>(seed), e.card, !places.memory.empty());
    RunSeed(static_cast<std::uint64_t>(seed), source, dest, places, totals);
    ++ran;
    if (HasFailure()) break;
  }
  std::printf("%ld seeds: %ld runs of zelmor-run (%ld files failed, %ld already in the destination), %ld runs "
              "killed in mid-work, %ld undos\n",
              ran, totals.runs, totals.failures, totals.alreadyThere, totals.killed, totals.undos);
  for (const auto& [fault, seeds] : totals.avoided) std::printf("%ld seeds changed to miss: %s\n", seeds, fault.c_str());
}

constexpr auto kExt4 = test::FileSystemKind::Ext4;
constexpr auto kExFat = test::FileSystemKind::ExFat;
constexpr auto kFat32 = test::FileSystemKind::Fat32;
const Entry kEntries[] = {
    {"Ext4Part1", false, kExt4, 1, 240, 0, 6},         {"Ext4Part2", false, kExt4, 1, 240, 1, 6},
    {"Ext4Part3", false, kExt4, 1, 240, 2, 6},         {"Ext4Part4", false, kExt4, 1, 240, 3, 6},
    {"Ext4Part5", false, kExt4, 1, 240, 4, 6},         {"Ext4Part6", false, kExt4, 1, 240, 5, 6},
    {"ExFatPart1", true, kExFat, 1'000'001, 120, 0, 3}, {"ExFatPart2", true, kExFat, 1'000'001, 120, 1, 3},
    {"ExFatPart3", true, kExFat, 1'000'001, 120, 2, 3}, {"Fat32Part1", true, kFat32, 2'000'001, 60, 0, 2},
    {"Fat32Part2", true, kFat32, 2'000'001, 60, 1, 2},
};

INSTANTIATE_TEST_SUITE_P(Entries, RandomRuns, testing::ValuesIn(kEntries),
                         [](const testing::TestParamInfo<Entry>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace zelmor
