#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/Process.h"

namespace zelmor::test {

// The file systems photos live on, each made by the tests: on a loop device over a sparse
// image (ext4, xfs, btrfs, exFAT through exfat-fuse, FAT32 through fusefat, NTFS through
// ntfs-3g in the names Windows takes), in memory (tmpfs), as an overlay of two folders, or
// through sshfs from an SSH server started for it on 127.0.0.1, with the server's hard
// links or, as many network mounts are, without any, or as a NAS's users have it: a
// share of a Samba server started for it on 127.0.0.1, through the FUSE client smbnetfs.
enum class FileSystemKind { Ext4, Xfs, Btrfs, Tmpfs, Overlay, ExFat, Fat32, Ntfs, Sshfs, SshfsWithoutLinks, Samba };

const char* KindName(FileSystemKind kind);

// One mounted file system, unmounted with everything it made (loop device, image, server)
// when it goes out of scope, also after a failed test.
class Mount {
 public:
  // Mounts a new file system of `kind` at `work`/mnt, keeping its images and keys in
  // `work`, a folder that outlives the mount.
  Mount(FileSystemKind kind, const std::string& work);
  ~Mount();
  Mount(const Mount&) = delete;
  Mount& operator=(const Mount&) = delete;

  // Empty when it is mounted; else why not.
  const std::string& Error() const { return error_; }
  // Where its files go: the mount point, or the share below it.
  const std::string& Path() const { return path_; }
  FileSystemKind Kind() const { return kind_; }

  // Unmounts and mounts the same disk again, so that what the file system shows is read
  // from the disk and not what it was given (a FUSE server keeps that until then). For
  // the kinds on a loop device; false, with the error set, when it fails.
  bool Remount();

  // Why no file system of this kind can be had here (not root, no loop devices, no FUSE,
  // a tool missing); empty when one can.
  static std::string Unavailable(FileSystemKind kind);

 private:
  // Runs a command; false, with the error set, when it fails.
  bool Run(const std::vector<std::string>& argv);
  // A sparse image of `mebibytes` made into a file system by `mkfs`, attached to a loop device.
  bool MakeImage(const std::vector<std::string>& mkfs, long mebibytes);
  bool StartSshServer(const std::string& served, bool links);
  // A Samba server of its own (configuration, port, state) sharing `served`, and the
  // share mounted through smbnetfs.
  bool StartSambaServer(const std::string& served);
  // Mounts the loop device's file system at the mount point.
  bool MountLoop();
  void Unmount(const std::string& path);
  // The output of the last command run.
  std::string out_;

  FileSystemKind kind_;
  std::string work_;
  std::string mountPoint_;
  std::string path_;
  std::string error_;
  std::string loop_;      // the loop device attached, if any
  bool mounted_ = false;
  std::unique_ptr<Process> sshd_;  // the SSH server, if one was started
  std::unique_ptr<Process> smbd_;  // the Samba server, if one was started
  std::vector<std::string> innerMounts_;  // mounts below the file system (the overlay's layers)
};

}  // namespace zelmor::test
