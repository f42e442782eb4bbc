// Times zelmor-run against a baseline on trees it generates itself, alternating the two,
// and prints medians, the ratio and zelmor-run's peak resident memory.
//
//   zelmor_bench WORKDIR [--runs N] [--scale F] [--only NAME,...] [--seed S]
//   zelmor_bench --help
//
// WORKDIR must be on the file system to measure; everything in it is the bench's own.
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace stdfs = std::filesystem;

namespace {

std::string g_zelmorRun;
std::string g_floor;
std::string g_work;
std::uint64_t g_seed = 1;
bool g_verbose = false;
bool g_failed = false;  // a scenario gave no figures: the bench's exit status says so

struct Timing {
  double seconds;
  double cpuSeconds;  // user and system time: steadier than wall time on a busy machine
  long peakKiB;
  int status;
};

// The peak memory of a forked child counts the pages it shared with its parent before
// exec, so commands are started by a small launcher forked before the bench grows.
int g_toLauncher = -1;
int g_fromLauncher = -1;

Timing RunHere(const std::vector<std::string>& argv, int cpu);

// Keeps the calling thread (and what it starts) on one CPU.
void HoldTo(int cpu) {
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  ::sched_setaffinity(0, sizeof one, &one);
}

void StartLauncher() {
  int down[2], up[2];
  if (::pipe(down) != 0 || ::pipe(up) != 0) std::exit(2);
  if (::fork() == 0) {
    ::close(down[1]);
    ::close(up[0]);
    FILE* in = ::fdopen(down[0], "r");
    for (;;) {
      std::vector<std::string> argv;
      std::string arg;
      int c;
      while ((c = std::fgetc(in)) != EOF && c != '\n') {
        if (c == '\0') {
          argv.push_back(arg);
          arg.clear();
        } else {
          arg += static_cast<char>(c);
        }
      }
      if (c == EOF || argv.empty()) ::_exit(0);
      const int cpu = std::atoi(argv.front().c_str());
      argv.erase(argv.begin());
      const Timing t = RunHere(argv, cpu);
      if (::write(up[1], &t, sizeof t) != sizeof t) ::_exit(1);
    }
  }
  ::close(down[0]);
  ::close(up[1]);
  g_toLauncher = down[1];
  g_fromLauncher = up[0];
}

// Runs argv, on the given CPU alone, or on any where cpu is -1.
Timing Time(const std::vector<std::string>& argv, int cpu) {
  std::string message = std::to_string(cpu) + '\0';
  for (const auto& a : argv) message += a + '\0';
  message += '\n';
  Timing t{};
  if (::write(g_toLauncher, message.data(), message.size()) != static_cast<ssize_t>(message.size()) ||
      ::read(g_fromLauncher, &t, sizeof t) != sizeof t) {
    std::exit(2);
  }
  return t;
}

Timing RunHere(const std::vector<std::string>& argv, int cpu) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (cpu >= 0) HoldTo(cpu);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                            static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  return {seconds, cpuSeconds, usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)};
}

void WriteFile(const std::string& path, std::size_t size, std::uint64_t& x) {
  thread_local std::string buffer;
  buffer.resize(size);
  for (std::size_t i = 0; i < size; i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    buffer[i] = static_cast<char>(x);
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || ::write(fd, buffer.data(), size) != static_cast<ssize_t>(size)) {
    std::perror(path.c_str());
    std::exit(2);
  }
  ::close(fd);
}

// Runs work(i) for i in [0, count) on every core: making and deleting the trees of a
// million files is most of a bench run's time, and none of it is measured.
void OnAllCores(std::size_t count, const std::function<void(std::size_t)>& work) {
  const std::size_t threads = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::thread> pool;
  for (std::size_t k = 0; k < threads; ++k) {
    pool.emplace_back([&, k] {
      for (std::size_t i = k; i < count; i += threads) work(i);
    });
  }
  for (auto& t : pool) t.join();
}

// remove_all, with the folders two levels down deleted in parallel.
void RemoveTree(const std::string& root) {
  std::vector<stdfs::path> parts;
  std::error_code ec;
  for (const auto& top : stdfs::directory_iterator(root, ec)) {
    if (!top.is_directory() || top.is_symlink()) continue;
    for (const auto& part : stdfs::directory_iterator(top.path(), ec)) parts.push_back(part.path());
  }
  OnAllCores(parts.size(), [&](std::size_t i) {
    std::error_code ignored;
    stdfs::remove_all(parts[i], ignored);
  });
  stdfs::remove_all(root);
}

// A generated tree: `folders` folders under src, `perFolder` files each.
struct Tree {
  std::string root, src, dest, settings, list;
  std::vector<std::pair<std::string, std::string>> files;  // path, name
};

// The tree `name` with its paths set, emptied down to an empty destination.
Tree EmptyTree(const std::string& name) {
  Tree t;
  t.root = g_work + "/" + name;
  RemoveTree(t.root);
  t.src = t.root + "/src";
  t.dest = t.root + "/dest";
  t.settings = t.root + "/Zelmor.ini";
  t.list = t.root + "/list";
  stdfs::create_directories(t.dest);
  return t;
}

Tree Make(const std::string& name, int folders, int perFolder, std::size_t size, bool sameNames) {
  Tree t = EmptyTree(name);
  std::vector<std::string> folderPaths;
  for (int d = 0; d < folders; ++d) {
    const std::string folder = t.src + "/" + std::to_string(d / 100) + "/d" + std::to_string(d);
    folderPaths.push_back(folder);
    for (int f = 0; f < perFolder; ++f) {
      char file[64];
      if (sameNames) {
        std::snprintf(file, sizeof file, "DSC_%04d.JPG", f);
      } else {
        std::snprintf(file, sizeof file, "DSC_%06d_%04d.JPG", d, f);
      }
      t.files.emplace_back(folder + "/" + file, file);
    }
  }
  OnAllCores(folderPaths.size(), [&](std::size_t d) {
    stdfs::create_directories(folderPaths[d]);
    // Each folder's contents follow from the seed and its number alone, whichever
    // thread makes it.
    std::uint64_t x = (g_seed + d) * 0x9E3779B97F4A7C15ull + 1;
    for (std::size_t f = d * perFolder; f < (d + 1) * perFolder; ++f) WriteFile(t.files[f].first, size, x);
  });
  return t;
}

// The tree of a scenario that leaves its sources as they were (a copy): made once, then
// only its destination and journals are emptied between runs, which saves writing and
// syncing the whole tree again for every timed command.
Tree Reuse(const std::string& name, int folders, int perFolder, std::size_t size) {
  static std::map<std::string, Tree> made;
  const auto it = made.find(name);
  if (it == made.end() || it->second.files.size() != static_cast<std::size_t>(folders) * perFolder ||
      !stdfs::exists(it->second.src)) {
    return made[name] = Make(name, folders, perFolder, size, false);
  }
  const Tree& t = it->second;
  RemoveTree(t.dest);
  stdfs::remove_all(t.root + "/Zelmor.journal");
  stdfs::create_directories(t.dest);
  return t;
}

// Photos of mixed sizes (32 KiB to 480 KiB), 100 to a folder; the even ones are also in
// the destination's folder 000001, under other names and as copies of their own. With
// `newOnly`, the tree holds the odd ones alone, as links to those of `all` (the same
// data, none written twice), and its destination is empty. Made once; later calls empty
// what runs added to the destination.
std::size_t SkipSameSize(std::size_t i) { return (32u << 10) + (i * 2654435761u) % (448u << 10); }

Tree SkipSame(const std::string& name, int folders, const Tree* all) {
  static std::map<std::string, Tree> made;
  if (const auto it = made.find(name); it != made.end() && stdfs::exists(it->second.src)) {
    const Tree& t = it->second;
    for (const auto& e : stdfs::directory_iterator(t.dest)) {
      if (e.path().filename() != "000001") stdfs::remove_all(e.path());
    }
    stdfs::remove_all(t.root + "/Zelmor.journal");
    return t;
  }
  Tree t = EmptyTree(name);
  const std::string twins = t.dest + "/000001";
  if (all == nullptr) stdfs::create_directories(twins);
  std::vector<std::string> folderPaths;
  for (int d = 0; d < folders; ++d) {
    folderPaths.push_back(t.src + "/" + std::to_string(d / 100) + "/d" + std::to_string(d));
    for (int f = 0; f < 100; ++f) {
      const std::size_t i = static_cast<std::size_t>(d) * 100 + static_cast<std::size_t>(f);
      if (all != nullptr && i % 2 == 0) continue;
      char file[64];
      std::snprintf(file, sizeof file, "DSC_%06d_%04d.JPG", d, f);
      t.files.emplace_back(folderPaths.back() + "/" + file, file);
    }
  }
  OnAllCores(folderPaths.size(), [&](std::size_t d) {
    stdfs::create_directories(folderPaths[d]);
    for (std::size_t i = d * 100; i < (d + 1) * 100; ++i) {
      char file[64];
      std::snprintf(file, sizeof file, "/DSC_%06zu_%04zu.JPG", d, i % 100);
      if (all != nullptr) {
        if (i % 2 != 0) stdfs::create_hard_link(all->src + "/" + std::to_string(d / 100) + "/d" + std::to_string(d) + file,
                                                folderPaths[d] + file);
        continue;
      }
      // A photo's bytes follow from the seed and its number alone: its twin is the same.
      const std::uint64_t start = (g_seed + i) * 0x9E3779B97F4A7C15ull + 1;
      std::uint64_t x = start;
      WriteFile(folderPaths[d] + file, SkipSameSize(i), x);
      if (i % 2 == 0) {
        char twin[64];
        std::snprintf(twin, sizeof twin, "/P%06zu.JPG", i);
        x = start;
        WriteFile(twins + twin, SkipSameSize(i), x);
      }
    }
  });
  return made[name] = t;
}

// A tree of real photos: the samples of tests/data/photos (cameras of many makes, HEIF,
// damaged files) copied over and over under new names, `perFolder` to a folder.
Tree MakePhotos(const std::string& name, int folders, int perFolder) {
  static std::vector<std::pair<std::string, std::string>> samples;  // extension, bytes
  if (samples.empty()) {
    std::vector<stdfs::path> paths;
    for (const auto& e : stdfs::recursive_directory_iterator(ZELMOR_PHOTOS)) {
      const std::string ext = e.path().extension().string();
      if (e.is_regular_file() && (ext == ".jpg" || ext == ".HEIC")) paths.push_back(e.path());
    }
    std::sort(paths.begin(), paths.end());
    for (const auto& p : paths) {
      std::ifstream in(p, std::ios::binary);
      samples.emplace_back(p.extension().string() == ".HEIC" ? "HEIC" : "JPG",
                           std::string(std::istreambuf_iterator<char>(in), {}));
    }
  }
  Tree t = EmptyTree(name);
  std::size_t k = 0;
  for (int d = 0; d < folders; ++d) {
    const std::string folder = t.src + "/d" + std::to_string(d);
    stdfs::create_directories(folder);
    for (int f = 0; f < perFolder; ++f, ++k) {
      const auto& [ext, bytes] = samples[k % samples.size()];
      char file[64];
      std::snprintf(file, sizeof file, "IMG_%06zu.%s", k, ext.c_str());
      std::ofstream(folder + "/" + file, std::ios::binary) << bytes;
      t.files.emplace_back(folder + "/" + file, file);
    }
  }
  return t;
}

// The smallest JPEG that records a capture date: its Exif segment holds one tag,
// DateTimeOriginal ("2024:03:17 10:00:00"), and the image data begins right after it.
std::string DatedJpeg(const char* when) {
  std::string tiff("II*\0\x08\0\0\0", 8);
  const auto u16 = [&](unsigned v) { tiff += static_cast<char>(v & 0xff), tiff += static_cast<char>(v >> 8); };
  const auto u32 = [&](unsigned v) { u16(v & 0xffff), u16(v >> 16); };
  u16(1), u16(0x8769), u16(4), u32(1), u32(26), u32(0);  // IFD0: where the Exif IFD is
  u16(1), u16(0x9003), u16(2), u32(20), u32(44), u32(0);  // Exif IFD: DateTimeOriginal
  tiff.append(when, 19);
  tiff += '\0';
  const std::size_t length = 2 + 6 + tiff.size();
  std::string jpeg("\xff\xd8\xff\xe1", 4);
  jpeg += static_cast<char>(length >> 8);
  jpeg += static_cast<char>(length & 0xff);
  jpeg += std::string("Exif\0\0", 6) + tiff;
  jpeg += std::string("\xff\xda\0\x08\x01\x01\0\0\x3f\0\xff\xd9", 14);
  return jpeg;
}

// Four cards of the same trips: `perCard` photos each, in folders of 100, whose capture
// dates interleave across the cards ten minutes apart and run over about two years.
Tree MakeCards(const std::string& name, int perCard, std::vector<std::string>& cards) {
  Tree t = EmptyTree(name);
  cards.clear();
  for (int c = 0; c < 4; ++c) cards.push_back(t.src + "/card" + std::to_string(c));
  OnAllCores(cards.size(), [&](std::size_t c) {
    for (int k = 0; k < perCard; ++k) {
      const std::string folder = cards[c] + "/" + std::to_string(100 + k / 100) + "CANON";
      if (k % 100 == 0) stdfs::create_directories(folder);
      const std::time_t when = 1640995200 + (static_cast<std::time_t>(k) * 4 + static_cast<std::time_t>(c)) * 600;
      std::tm day{};
      ::gmtime_r(&when, &day);
      char text[32];
      std::strftime(text, sizeof text, "%Y:%m:%d %H:%M:%S", &day);
      char file[32];
      std::snprintf(file, sizeof file, "/IMG_%04d.JPG", k % 10000);
      std::ofstream(folder + file, std::ios::binary) << DatedJpeg(text);
    }
  });
  return t;
}

void CardSettings(const Tree& t, const std::vector<std::string>& cards, const std::string& parameters) {
  std::ofstream out(t.settings, std::ios::binary);
  out << "[Parameter]\r\nswDate1=0\r\nPartition=100\r\n" << parameters << "[Strings]\r\nIMG\r\njpg\r\n" << t.dest
      << "\r\n[Folders]\r\n";
  for (const std::string& card : cards) out << "1" << card << "\r\n";
}

void Settings(const Tree& t, const std::string& parameters) {
  std::ofstream out(t.settings, std::ios::binary);
  out << "[Parameter]\r\nswDate1=0\r\n" << parameters << "[Strings]\r\nIMG\r\njpg\r\n" << t.dest
      << "\r\n[Folders]\r\n1" << t.src << "\r\n";
}

// The floor's list: every file to its numbered folder and serial name (or in place).
void FloorList(const Tree& t, bool inPlace, int partition, bool serialNames) {
  std::ofstream out(t.list);
  if (!inPlace && partition > 0) {
    for (std::size_t k = 0; k <= t.files.size() / static_cast<std::size_t>(partition); ++k) {
      char dir[32];
      std::snprintf(dir, sizeof dir, "%06zu", k);
      out << "mkdir " << t.dest << "/" << dir << "\n";
    }
  }
  for (std::size_t i = 0; i < t.files.size(); ++i) {
    const auto& [path, name] = t.files[i];
    char serial[64];
    std::snprintf(serial, sizeof serial, "IMG%06zu.JPG", i);
    const std::string newName = serialNames ? serial : name;
    std::string target;
    if (inPlace) {
      target = path.substr(0, path.rfind('/')) + "/" + newName;
    } else if (partition > 0) {
      char dir[32];
      std::snprintf(dir, sizeof dir, "%06zu", i / static_cast<std::size_t>(partition));
      target = t.dest + "/" + dir + "/" + newName;
    } else {
      target = t.dest + "/" + newName;
    }
    out << path << "\t" << target << "\n";
  }
}

struct Contender {
  std::string label;
  std::function<std::vector<std::string>()> prepare;  // makes the tree, returns the command
};

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t half = v.size() / 2;
  return v.size() % 2 != 0 ? v[half] : (v[half - 1] + v[half]) / 2;
}

// How far the median of `v` may be from the true one, relative to it: the standard error
// of a median estimated from the median absolute deviation, which one odd run does not
// inflate the way it inflates a standard deviation.
double MedianError(const std::vector<double>& v) {
  const double m = Median(v);
  if (v.size() < 2 || m <= 0) return 1;
  std::vector<double> deviations;
  for (double x : v) deviations.push_back(std::abs(x - m));
  const double sigma = 1.4826 * Median(deviations);
  return 1.2533 * sigma / std::sqrt(static_cast<double>(v.size())) / m;
}

// "median [minimum-maximum]" of a side's times: a ratio means little without its spread.
std::string Spread(const std::vector<double>& v, const char* unit = " s") {
  char text[96];
  if (v.empty()) return "-";
  const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
  std::snprintf(text, sizeof text, "%.3f%s [%.3f-%.3f]", Median(v), unit, *lo, *hi);
  return text;
}

// Kibibytes of page cache that are dirty or being written back, from /proc/meminfo.
long UnwrittenKiB() {
  std::ifstream in("/proc/meminfo");
  long total = 0;
  for (std::string key; in >> key;) {
    long value = 0;
    std::string unit;
    in >> value >> unit;
    if (key == "Dirty:" || key == "Writeback:") total += value;
  }
  return total;
}

// Before every timed command: everything written so far (the generated tree, the last
// command's files, the deletion of the last tree) is on the disk, so that no command pays
// for another's writes. sync starts the writing; the wait covers what the kernel still
// writes back after it returns. Capped, so that a machine that never settles still runs.
void Settle() {
  ::sync();
  constexpr long kQuietKiB = 4 * 1024;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (UnwrittenKiB() > kQuietKiB && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Microseconds per stat() of the work folder: what entering the kernel costs right now.
// On the virtual machines measured on, the host now and then makes every system call a
// third or more slower, for seconds to minutes at a time, while plain arithmetic keeps its
// speed; every command timed here is mostly system calls. The lowest of three short
// bursts, so that one interrupt does not count.
double KernelPace() {
  double best = 1e9;
  struct stat st {};
  for (int burst = 0; burst < 3; ++burst) {
    constexpr int kCalls = 4000;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kCalls; ++i) ::stat(g_work.c_str(), &st);
    const double micros = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    best = std::min(best, micros / kCalls);
  }
  return best;
}

// The machine is calm while its pace is within kCalmPace of the fastest seen in this bench
// run. Measured here: calm 1.38-1.60 us, slow spells 1.9-2.2 us. Each virtual CPU has its
// own spells, one can be slow while the other is not, and a command of one thread that
// the scheduler moves between them pays for both; so such a command is held to the
// calmer one.
double g_calmPace = 1e9;
constexpr double kCalmPace = 1.25;
cpu_set_t g_cpuSet;  // the CPUs the bench was given
std::vector<int> g_cpus;

bool Calm(double pace) { return pace <= g_calmPace * kCalmPace; }

double PaceOn(int cpu) {
  HoldTo(cpu);
  const double pace = KernelPace();
  ::sched_setaffinity(0, sizeof g_cpuSet, &g_cpuSet);
  g_calmPace = std::min(g_calmPace, pace);
  return pace;
}

// Where a command runs and the pace there: a command of one thread runs on one CPU, the
// calmest; one of several threads runs anywhere, and its pace is the slowest CPU's.
struct Placement {
  int cpu;
  double pace;
};

Placement PaceNow(bool oneCpu) {
  Placement p{-1, oneCpu ? 1e9 : 0.0};
  for (int cpu : g_cpus) {
    const double pace = PaceOn(cpu);
    if (oneCpu && pace < p.pace) p = {cpu, pace};
    if (!oneCpu) p.pace = std::max(p.pace, pace);
  }
  return p;
}

// Waits, at most 5 s, for a calm machine before a timed command: a short slow spell tends
// to end while the machine idles; a long one does not end sooner for waiting.
Placement AwaitCalm(bool oneCpu) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  Placement p = PaceNow(oneCpu);
  while (!Calm(p.pace) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    p = PaceNow(oneCpu);
  }
  return p;
}

// Rounds of each scenario: at least g_minRuns, then more, up to g_maxRuns, until every
// side's median is known to within kSteadyError. The machines measured on are shared: a
// few runs of a command can differ by a fifth, and a median of five is not steady enough
// to compare with the next bench run.
int g_minRuns = 5;
int g_maxRuns = 15;
constexpr double kSteadyError = 0.015;

struct Side {
  std::vector<double> wall, cpu, pace;  // pace: the slower of the paces before and after
};

std::vector<double> Pick(const std::vector<double>& v, const std::vector<std::size_t>& rounds) {
  std::vector<double> picked;
  for (std::size_t r : rounds) picked.push_back(v[r]);
  return picked;
}

// `files`: how many files a run takes, for the memory per file; 0 where it is not shown.
void Scenario(const std::string& name, int minRuns, int maxRuns, bool oneCpu, const Contender& zelmor,
              const std::vector<Contender>& baselines, std::size_t files = 0) {
  Side z;
  std::vector<Side> b(baselines.size());
  long peak = 0;
  std::vector<long> baselinePeak(baselines.size(), 0);
  // The first command that failed, and how: a side that did not do its work (its binary
  // missing, its run refused) was timed doing something else, and its figure would lie.
  std::string failure;
  const auto time = [&](const Contender& who, Side& side) {
    const auto started = std::chrono::steady_clock::now();
    const auto cmd = who.prepare();
    const auto prepared = std::chrono::steady_clock::now();
    Settle();
    const auto settled = std::chrono::steady_clock::now();
    const Placement before = AwaitCalm(oneCpu);
    const auto calmed = std::chrono::steady_clock::now();
    const Timing t = Time(cmd, before.cpu);
    const double after = before.cpu >= 0 ? PaceOn(before.cpu) : PaceNow(false).pace;
    if (t.status != 0 && failure.empty()) {
      failure = who.label + " exited " + std::to_string(t.status) + (t.status == 127 ? " (not found?)" : "");
    }
    if (g_verbose) {
      const auto seconds = [](auto d) { return std::chrono::duration<double>(d).count(); };
      std::fprintf(stderr,
                   "%s: %s %.3f s (cpu %.3f s; tree made in %.1f s, settled in %.1f s, waited %.1f s for calm; "
                   "cpu %d, pace %.2f/%.2f us, calm at %.2f)\n",
                   name.c_str(), who.label.c_str(), t.seconds, t.cpuSeconds, seconds(prepared - started),
                   seconds(settled - prepared), seconds(calmed - settled), before.cpu, before.pace, after, g_calmPace);
    }
    side.wall.push_back(t.seconds);
    side.cpu.push_back(t.cpuSeconds);
    side.pace.push_back(std::max(before.pace, after));
    return t;
  };
  // The rounds in which every command began and ended on a calm machine. Judged again
  // whenever asked, since the calm pace can only fall as the bench goes on.
  const auto calmRounds = [&] {
    std::vector<std::size_t> rounds;
    for (std::size_t r = 0; r < z.wall.size(); ++r) {
      bool calm = Calm(z.pace[r]);
      for (const Side& s : b) calm = calm && Calm(s.pace[r]);
      if (calm) rounds.push_back(r);
    }
    return rounds;
  };
  const auto steady = [&](const std::vector<std::size_t>& rounds) {
    if (MedianError(Pick(z.wall, rounds)) > kSteadyError) return false;
    return std::all_of(b.begin(), b.end(),
                       [&](const Side& s) { return MedianError(Pick(s.wall, rounds)) <= kSteadyError; });
  };
  // A round taken in a slow spell is set aside, and another is run in its place, only for
  // commands of one thread: the pace of their own CPU, before and after, shows the spell.
  // Commands of several threads also wait on memory and on the disk, whose speed the pace
  // does not show; their rounds are all kept, and the slow ones only counted.
  const auto countedRounds = [&] {
    if (oneCpu) return calmRounds();
    std::vector<std::size_t> all;
    for (std::size_t r = 0; r < z.wall.size(); ++r) all.push_back(r);
    return all;
  };
  const int mostRounds = oneCpu ? 2 * maxRuns : maxRuns;
  int rounds = 0;
  for (;;) {
    const auto counted = countedRounds();
    const int n = static_cast<int>(counted.size());
    if (n >= maxRuns || (n >= minRuns && steady(counted)) || rounds >= mostRounds) break;
    // Who goes first changes every round: the command that follows the deletion of a
    // large tree tends to be the slower one, while the file system finishes freeing it.
    const bool zelmorFirst = rounds % 2 == 0;
    if (zelmorFirst) peak = std::max(peak, time(zelmor, z).peakKiB);
    for (std::size_t i = 0; i < baselines.size(); ++i) {
      baselinePeak[i] = std::max(baselinePeak[i], time(baselines[i], b[i]).peakKiB);
    }
    if (!zelmorFirst) peak = std::max(peak, time(zelmor, z).peakKiB);
    ++rounds;
    if (!failure.empty()) break;
  }
  if (!failure.empty()) {
    std::printf("%-34s error: %s; no figures\n", name.c_str(), failure.c_str());
    std::fflush(stdout);
    g_failed = true;
    return;
  }
  // A machine that never calmed down still gets figures, from every round, and says so.
  std::vector<std::size_t> kept = countedRounds();
  const int slow = rounds - static_cast<int>(calmRounds().size());
  const bool neverCalm = static_cast<int>(kept.size()) < minRuns;
  if (neverCalm) {
    kept.clear();
    for (int r = 0; r < rounds; ++r) kept.push_back(static_cast<std::size_t>(r));
  }
  z = {Pick(z.wall, kept), Pick(z.cpu, kept), Pick(z.pace, kept)};
  for (Side& s : b) s = {Pick(s.wall, kept), Pick(s.cpu, kept), Pick(s.pace, kept)};
  char runs[64];
  std::snprintf(runs, sizeof runs,
                neverCalm ? "runs %2zu (all; never calm)"
                : oneCpu  ? "runs %2zu (+%d slow, set aside)"
                          : "runs %2zu (%d of them slow)",
                kept.size(), slow);
  for (std::size_t i = 0; i < baselines.size(); ++i) {
    // Each round's two times were taken within seconds of each other, so their ratio
    // cancels what the machine did over minutes; its median is the steadier figure.
    std::vector<double> paired;
    for (std::size_t r = 0; r < z.wall.size(); ++r) paired.push_back(z.wall[r] / b[i].wall[r]);
    std::printf("%-34s %-30s zelmor %-26s baseline %-26s ratio %5.2f  paired %s  cpu ratio %5.2f  %s  peak RSS %5.1f MiB"
                "  baseline's %5.1f MiB\n",
                name.c_str(), baselines[i].label.c_str(), Spread(z.wall).c_str(), Spread(b[i].wall).c_str(),
                Median(z.wall) / Median(b[i].wall), Spread(paired, "").c_str(), Median(z.cpu) / Median(b[i].cpu),
                runs, static_cast<double>(peak) / 1024.0, static_cast<double>(baselinePeak[i]) / 1024.0);
    if (files != 0) {
      std::printf("%-34s %-30s memory above the baseline: %.0f B per file; peak RSS ratio %.2f\n", name.c_str(),
                  baselines[i].label.c_str(),
                  static_cast<double>(peak - baselinePeak[i]) * 1024.0 / static_cast<double>(files),
                  static_cast<double>(peak) / static_cast<double>(std::max(1L, baselinePeak[i])));
    }
  }
  if (baselines.empty()) {
    std::printf("%-34s %-30s zelmor %-26s %s  peak RSS %5.1f MiB\n", name.c_str(), "(memory)",
                Spread(z.wall).c_str(), runs, static_cast<double>(peak) / 1024.0);
  }
  std::fflush(stdout);
}

std::vector<std::string> Zelmor(const Tree& t) { return {g_zelmorRun, "--settings", t.settings}; }

}  // namespace

constexpr const char* kUsage =
    "usage: zelmor_bench WORKDIR [--runs N] [--max-runs M] [--scale F] [--only a,b] [--seed S] [--verbose]\n"
    "  WORKDIR   a folder on the file system to measure; everything in it is the bench's own\n"
    "  --runs N  timed runs of each side at least (default 5)\n"
    "  --max-runs M  at most (default 15): runs are added until each median is steady\n"
    "  --scale F multiplies the file counts (default 1)\n"
    "  --only    scenarios: move,movecount,rename,copy1m,copy4k,copydelete,verify,collide,move1m,capture,\n"
    "            bydate,skipsame,undo1m\n"
    "  --seed S  seed of the generated trees\n"
    "  --verbose every timed command's wall and CPU time, on the error stream\n"
    "Prints per scenario the median and [minimum-maximum] of each side, the ratio of the\n"
    "medians, the ratio of CPU times and zelmor-run's peak memory. A round in which a\n"
    "command of one thread began or ended on a CPU slower than its calm pace is set aside\n"
    "and run again; for the copies, such rounds are only counted. A scenario in which a\n"
    "command exits non-zero (or cannot be started) prints an error and no figures, and the\n"
    "bench then exits 1.\n";

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  if (argc < 2 || argv[1][0] == '-') {
    std::fputs(kUsage, stderr);
    return 2;
  }
  double scale = 1.0;
  std::set<std::string> only;
  for (int i = 2; i < argc; ++i) {
    const std::string opt = argv[i];
    if (opt == "--verbose") {
      g_verbose = true;
      continue;
    }
    const bool known = opt == "--runs" || opt == "--max-runs" || opt == "--scale" || opt == "--seed" || opt == "--only";
    if (!known || i + 1 == argc) {
      std::fprintf(stderr, "zelmor_bench: %s %s\n%s", known ? "no value for" : "unknown option", opt.c_str(), kUsage);
      return 2;
    }
    const char* value = argv[++i];
    if (opt == "--runs") g_minRuns = std::atoi(value);
    if (opt == "--max-runs") g_maxRuns = std::atoi(value);
    if (opt == "--scale") scale = std::atof(value);
    if (opt == "--seed") g_seed = std::strtoull(value, nullptr, 10);
    if (opt == "--only") {
      std::stringstream names(value);
      for (std::string n; std::getline(names, n, ',');) only.insert(n);
    }
  }
  g_maxRuns = std::max(g_maxRuns, g_minRuns);
  if (g_minRuns < 1 || !(scale > 0)) {
    std::fprintf(stderr, "zelmor_bench: --runs must be at least 1 and --scale above 0\n");
    return 2;
  }
  StartLauncher();
  g_work = stdfs::absolute(argv[1]).string();
  const std::string self = stdfs::canonical("/proc/self/exe").parent_path().string();
  g_zelmorRun = self + "/../src/zelmor-run";
  g_floor = self + "/floor";
  stdfs::create_directories(g_work);
  // A first calm pace, from a few seconds of an idle machine.
  ::sched_getaffinity(0, sizeof g_cpuSet, &g_cpuSet);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &g_cpuSet)) g_cpus.push_back(cpu);
  }
  for (int i = 0; i < 10; ++i) {
    PaceNow(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  std::printf("calm pace %.2f us per stat(); a command that began or ended above %.2f was taken in a slow spell\n",
              g_calmPace, g_calmPace * kCalmPace);
  std::fflush(stdout);
  const auto want = [&](const char* n) { return only.empty() || only.count(n) != 0; };
  const auto n = [&](int count) { return std::max(1, static_cast<int>(count * scale)); };

  if (want("move")) {
    const int folders = n(1000);
    Scenario("move 100k", g_minRuns, g_maxRuns, true,
             {"zelmor", [&] { Tree t = Make("move", folders, 100, 0, false); Settings(t, "Partition=100\r\n"); return Zelmor(t); }},
             {{"floor (renameat2 list)", [&] { Tree t = Make("move", folders, 100, 0, false); FloorList(t, false, 100, true); return std::vector<std::string>{g_floor, "move", t.list}; }},
              {"find -exec mv -n -t", [&] { Tree t = Make("move", folders, 100, 0, false);
                 return std::vector<std::string>{"find", t.src, "-type", "f", "-name", "*.JPG", "-exec", "mv", "-n", "-t", t.dest, "{}", "+"}; }}});
  }
  if (want("movecount")) {
    // The same move as a person at a terminal makes it: the progress line drawn and the
    // files counted alongside the run (the line itself goes to /dev/null).
    const int folders = n(1000);
    const auto counted = [](const Tree& t) {
      std::string cmd = "exec";
      for (const std::string& a : Zelmor(t)) cmd += " '" + a + "'";
      return std::vector<std::string>{"sh", "-c", cmd + " --progress always 2>/dev/null"};
    };
    Scenario("move 100k, counted alongside", g_minRuns, g_maxRuns, true,
             {"zelmor --progress always", [&] { Tree t = Make("movecount", folders, 100, 0, false); Settings(t, "Partition=100\r\n"); return counted(t); }},
             {{"floor (renameat2 list)", [&] { Tree t = Make("movecount", folders, 100, 0, false); FloorList(t, false, 100, true); return std::vector<std::string>{g_floor, "move", t.list}; }},
              {"zelmor, no count", [&] { Tree t = Make("movecount", folders, 100, 0, false); Settings(t, "Partition=100\r\n"); return Zelmor(t); }}});
  }
  if (want("rename")) {
    const int folders = n(1000);
    Scenario("rename in place 100k", g_minRuns, g_maxRuns, true,
             {"zelmor", [&] { Tree t = Make("rename", folders, 100, 0, false); Settings(t, "MoveFile=0\r\n"); return Zelmor(t); }},
             {{"floor (renameat2 list)", [&] { Tree t = Make("rename", folders, 100, 0, false); FloorList(t, true, 0, true); return std::vector<std::string>{g_floor, "move", t.list}; }}});
  }
  // Copies are on the disk when zelmor-run ends and cp's are not, so cp is timed twice:
  // as it is, and followed by a sync of the file system.
  const auto copyScenario = [&](const char* name, const char* tree, int folders, std::size_t size) {
    const auto cp = [&, tree, folders, size](bool durable) {
      Tree t = Reuse(tree, folders, 100, size);
      std::vector<std::string> cmd{"cp", "-r", "--reflink=auto", t.src, t.dest + "/"};
      if (durable) cmd = {"sh", "-c", "cp -r --reflink=auto '" + t.src + "' '" + t.dest + "/' && sync -f '" + t.dest + "'"};
      return cmd;
    };
    Scenario(name, g_minRuns, g_maxRuns, false,
             {"zelmor", [&, tree, folders, size] { Tree t = Reuse(tree, folders, 100, size); Settings(t, "ExtMode=1\r\nPartition=0\r\nNumbering=0\r\n"); return Zelmor(t); }},
             {{"cp -r --reflink=auto", [cp] { return cp(false); }}, {"cp -r, then sync -f", [cp] { return cp(true); }}});
  };
  if (want("copy1m")) copyScenario("copy 2000 x 1 MiB", "copy1m", n(20), 1 << 20);
  if (want("copy4k")) copyScenario("copy 20000 x 4 KiB", "copy4k", n(200), 4096);
  if (want("copydelete")) {
    const int folders = n(20);
    Scenario("copy+delete 2000 x 1 MiB", g_minRuns, g_maxRuns, false,
             {"zelmor", [&] { Tree t = Make("copydel", folders, 100, 1 << 20, false); Settings(t, "ExtMode=2\r\nPartition=0\r\nNumbering=0\r\n"); return Zelmor(t); }},
             {{"floor (copy, syncfs, delete)", [&] { Tree t = Make("copydel", folders, 100, 1 << 20, false); FloorList(t, false, 0, false); return std::vector<std::string>{g_floor, "copydelete", t.list}; }}});
  }
  if (want("verify")) {
    // Reading every copy back from the disk, against the same run without it.
    const int folders = n(20);
    Scenario("copy+delete 2000 x 1 MiB, verified", g_minRuns, g_maxRuns, false,
             {"zelmor --verify", [&] { Tree t = Make("verify", folders, 100, 1 << 20, false); Settings(t, "ExtMode=2\r\nPartition=0\r\nNumbering=0\r\nVerifyCopy=1\r\n"); return Zelmor(t); }},
             {{"zelmor, not verified", [&] { Tree t = Make("verify", folders, 100, 1 << 20, false); Settings(t, "ExtMode=2\r\nPartition=0\r\nNumbering=0\r\n"); return Zelmor(t); }}});
  }
  if (want("collide")) {
    const int folders = n(100);
    Scenario("all collide 10000", g_minRuns, g_maxRuns, true,
             {"zelmor", [&] { Tree t = Make("collide", folders, 100, 0, true); Settings(t, "Partition=0\r\nNumbering=0\r\n"); return Zelmor(t); }},
             {{"zelmor, no collision", [&] { Tree t = Make("collide", folders, 100, 0, false); Settings(t, "Partition=0\r\nNumbering=0\r\n"); return Zelmor(t); }}});
  }
  if (want("capture")) {
    // Moving 10,000 photos by their capture dates (all within the bounds, so that every
    // side moves the same files) against (a) the same move with the bounds off and (b)
    // exiv2's own command reading the date of every file, in as few processes as xargs
    // makes.
    const int folders = n(100);
    const auto photos = [&](const char* parameters) {
      Tree t = MakePhotos("capture", folders, 100);
      std::ofstream out(t.settings, std::ios::binary);
      out << "[Parameter]\r\nPartition=0\r\n" << parameters << "[Strings]\r\nIMG\r\njpg;heic\r\n" << t.dest
          << "\r\n[Folders]\r\n1" << t.src << "\r\n";
      return t;
    };
    const std::string dates = "swDate0=1\r\nDate0=" + std::to_string(1990 * 512 + 1 * 32 + 1) +
                              "\r\nswDate1=1\r\nDate1=" + std::to_string(2030 * 512 + 12 * 32 + 31) +
                              "\r\nDateSource=1\r\n";
    Scenario("move 10k by capture date", g_minRuns, g_maxRuns, false,
             {"zelmor", [&] { return Zelmor(photos(dates.c_str())); }},
             {{"zelmor, no date bounds", [&] { return Zelmor(photos("swDate1=0\r\n")); }},
              {"exiv2 -g DateTimeOriginal", [&] { Tree t = photos("");
                 return std::vector<std::string>{"sh", "-c", "find '" + t.src + "' -type f -print0 | "
                     "xargs -0 exiv2 -q -g Exif.Photo.DateTimeOriginal -Pv >/dev/null 2>&1; "
                     // exiv2 exits 1 for a file without the tag (xargs then says 123); one
                     // that cannot be run at all, or that crashed, is a failure.
                     "s=$?; [ $s -eq 0 ] || [ $s -eq 123 ] || exit $s"}; }}});
  }
  if (want("bydate")) {
    // Four cards gathered in the order the photos were taken, into folders of their
    // month (each split in folders of 100), against the same move in walk order into
    // numbered folders of 100: every photo's date read, kept and sorted before the first
    // is moved.
    const int perCard = n(250) * 100;
    std::vector<std::string> cards;
    Scenario("move 100k by date, 4 cards", g_minRuns, g_maxRuns, false,
             {"zelmor capture order, year/month", [&] { Tree t = MakeCards("bydate", perCard, cards);
                 CardSettings(t, cards, "SerialOrder=1\r\nFolderLayout=1\r\n"); return Zelmor(t); }},
             {{"zelmor walk order, numbered", [&] { Tree t = MakeCards("bydate", perCard, cards);
                 CardSettings(t, cards, ""); return Zelmor(t); }},
              // The same dates read, the files placed as the walk meets them: what the
              // gathering and the sorting cost beyond reading the dates.
              {"zelmor walk order, year/month", [&] { Tree t = MakeCards("bydate", perCard, cards);
                 CardSettings(t, cards, "FolderLayout=1\r\n"); return Zelmor(t); }}},
             static_cast<std::size_t>(perCard) * 4);
  }
  if (want("skipsame")) {
    // 20,000 photos of which the destination holds half already (copies under other
    // names, in a numbered folder), copied with SkipIdentical, against the copy of only
    // the new half without it: the price of indexing the destination, hashing and
    // comparing, beyond the copies both make.
    const int folders = n(200);
    const char* copy = "ExtMode=1\r\nPartition=0\r\nNumbering=0\r\n";
    Scenario("copy 20000 mixed, half already there", g_minRuns, g_maxRuns, false,
             {"zelmor SkipIdentical", [&] { Tree t = SkipSame("skipsame", folders, nullptr);
                 Settings(t, std::string(copy) + "SkipIdentical=1\r\n"); return Zelmor(t); }},
             {{"zelmor, the new half only", [&] { const Tree all = SkipSame("skipsame", folders, nullptr);
                 Tree t = SkipSame("skipnew", folders, &all); Settings(t, copy); return Zelmor(t); }}},
             static_cast<std::size_t>(folders) * 100);
  }
  if (want("move1m")) {
    const int folders = n(10000);
    Scenario("move 1M", std::min(g_minRuns, 3), std::min(g_maxRuns, 5), true,
             {"zelmor", [&] { Tree t = Make("move1m", folders, 100, 0, false); Settings(t, "Partition=100\r\n"); return Zelmor(t); }},
             {{"floor (renameat2 list)", [&] { Tree t = Make("move1m", folders, 100, 0, false); FloorList(t, false, 100, true); return std::vector<std::string>{g_floor, "move", t.list}; }}});
  }
  if (want("undo1m")) {
    // Undoing a run of a million moves, against that run itself: the undo reads its
    // journal a part at a time and keeps some bytes a record, so that it needs no more
    // memory than the run it undoes. The same for the plans of both (--dry-run), whose
    // steps are printed as they are planned.
    const int folders = n(10000);
    const auto undoOf = [&, folders](const char* name, std::vector<std::string> extra) {
      Tree t = Make(name, folders, 100, 0, false);
      Settings(t, "Partition=100\r\n");
      Time(Zelmor(t), -1);  // the run to undo, not timed; one that failed leaves the undo nothing to do, and it says so
      std::vector<std::string> cmd = Zelmor(t);
      cmd.push_back("--undo");
      cmd.insert(cmd.end(), extra.begin(), extra.end());
      return cmd;
    };
    const auto run = [&, folders](const char* name, std::vector<std::string> extra) {
      Tree t = Make(name, folders, 100, 0, false);
      Settings(t, "Partition=100\r\n");
      std::vector<std::string> cmd = Zelmor(t);
      cmd.insert(cmd.end(), extra.begin(), extra.end());
      return cmd;
    };
    const std::size_t files = static_cast<std::size_t>(folders) * 100;
    Scenario("undo of move 1M", std::min(g_minRuns, 3), std::min(g_maxRuns, 5), true,
             {"zelmor --undo", [&] { return undoOf("undo1m", {}); }},
             {{"the run it undoes", [&] { return run("undo1m", {}); }}}, files);
    Scenario("undo of move 1M, planned", std::min(g_minRuns, 3), std::min(g_maxRuns, 5), true,
             {"zelmor --undo --dry-run", [&] { return undoOf("undo1m", {"--dry-run"}); }},
             {{"the run's plan (--dry-run)", [&] { return run("undo1m", {"--dry-run"}); }}}, files);
  }
  RemoveTree(g_work);
  return g_failed ? 1 : 0;
}
