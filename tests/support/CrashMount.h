#pragma once

#include <optional>
#include <string>

#include "support/Process.h"

namespace zelmor::test {

// The crash file system (tests/crashfs) mounted over a backing folder, served by its own
// process: a request that the server does not answer would hang the process that made
// it, so it is never this one. No mount outlives the object: every way out unmounts.
class CrashMount {
 public:
  struct Options {
    long crashAt = 0;  // the request at which the power goes; 0: never
    bool refuseRenameFlags = false;
  };
  // Mounts `backing` at `mountPoint`; Error() says why it could not.
  CrashMount(const std::string& backing, const std::string& mountPoint, const Options& options);
  ~CrashMount();
  CrashMount(const CrashMount&) = delete;
  CrashMount& operator=(const CrashMount&) = delete;

  bool Mounted() const { return error_.empty(); }
  const std::string& Error() const { return error_; }
  // The power goes now: whatever was not durable is lost, and the backing folder holds
  // what a reboot would find. Kill every process using the mount first.
  void Crash();
  // A clean unmount: every file's data reaches the backing folder. False if it failed.
  bool Unmount();
  // "crash N OPERATION PATH" when the chosen request came, "operations N" after a clean
  // unmount, else empty.
  std::string Report() const;
  bool Crashed() const { return Report().rfind("crash ", 0) == 0; }

  // Why crash tests cannot run here, or empty.
  static std::string Unavailable();

 private:
  void Detach();

  std::string mountPoint_;
  std::string reportPath_;
  std::string error_;
  std::optional<Process> server_;
};

}  // namespace zelmor::test
