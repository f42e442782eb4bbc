#include "support/CrashMount.h"

#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace zelmor::test {

namespace {

// Whether the kernel lists `mountPoint` as mounted. Read from the mount table, never from
// the mount itself: a request to a server that waits for its power cut would hang here.
bool Listed(const std::string& mountPoint) {
  std::ifstream table("/proc/self/mountinfo");
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string id, parent, device, root, point;
    if (fields >> id >> parent >> device >> root >> point && point == mountPoint) return true;
  }
  return false;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every wait is bounded: a server that neither mounts nor ends is given up on.
constexpr auto kPatience = std::chrono::seconds(30);

}  // namespace

std::string CrashMount::Unavailable() {
  if (::access("/dev/fuse", R_OK | W_OK) != 0) return "/dev/fuse is not usable here";
  if (!std::ifstream("/proc/self/mountinfo")) return "/proc/self/mountinfo is not readable";
  return {};
}

CrashMount::CrashMount(const std::string& backing, const std::string& mountPoint, const Options& options)
    : mountPoint_(mountPoint), reportPath_(mountPoint + ".report") {
  ::unlink(reportPath_.c_str());
  std::vector<std::string> argv = {ZELMOR_CRASHFS_PATH, backing, mountPoint, "--report", reportPath_};
  if (options.crashAt > 0) {
    argv.push_back("--crash-at");
    argv.push_back(std::to_string(options.crashAt));
  }
  if (options.refuseRenameFlags) argv.push_back("--refuse-rename-flags");
  server_.emplace(argv);
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!Listed(mountPoint_)) {
    if (!server_->Running()) {
      const ProcessResult r = server_->Wait();
      server_.reset();
      error_ = "the crash file system could not mount (exit " + std::to_string(r.exitCode) + "): " + r.err;
      return;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      Detach();
      error_ = "the crash file system did not mount in time";
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

CrashMount::~CrashMount() { Detach(); }

void CrashMount::Detach() {
  if (server_) {
    server_->Signal(SIGKILL);
    server_->Wait();
    server_.reset();
  }
  // Lazily: whatever still holds the mount lets go of it by itself.
  while (Listed(mountPoint_) && ::umount2(mountPoint_.c_str(), MNT_DETACH) == 0) {
  }
}

void CrashMount::Crash() { Detach(); }

bool CrashMount::Unmount() {
  if (!server_) return false;
  if (::umount2(mountPoint_.c_str(), 0) != 0) ::umount2(mountPoint_.c_str(), MNT_DETACH);
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (server_->Running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (server_->Running()) {
    Detach();
    return false;
  }
  const ProcessResult r = server_->Wait();
  server_.reset();
  Detach();
  return r.exitCode == 0;
}

std::string CrashMount::Report() const { return Slurp(reportPath_); }

}  // namespace zelmor::test
