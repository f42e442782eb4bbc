/*
 * Makes a real file system of a chosen kind in a work folder, mounts it there for the lifetime of
 * a Mount object, and takes it down again. Disk-based kinds go from an image file to a loop device
 * to a mount, tmpfs and overlay are mounted directly, and the network kinds start a server on the
 * loopback address and mount it through a FUSE client. The steps share state: external tools run
 * through one helper that keeps their output and last error, and the loop device, servers and
 * mount flag recorded on the way tell the destructor what to undo.
 */
#include "filesystems/Mounts.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <chrono>
#include <fstream>
#include <thread>

namespace zelmor::test {

namespace {

// The full path of a system tool, or empty where it is not installed.
std::string Tool(const std::string& name) {
  // The search goes through these four folders and not PATH, so administrator tools are found even
  // where PATH leaves out the sbin folders. The first executable match wins.
  for (const char* dir : {"/usr/sbin", "/sbin", "/usr/bin", "/bin"}) {
    const std::string path = std::string(dir) + "/" + name;
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

// What must exist before a kind is tried. The field order matters, as NeedsOf fills the struct by
// position: loop, fuse, tools.
struct Needs {
  bool loop = false;
  bool fuse = false;
  std::vector<const char*> tools;
};

// Kinds with both flags set put a FUSE driver on a loop device, so they list losetup and their own
// driver but not mount. A tool that a Start or Make step newly calls belongs here too, so that its
// absence is reported up front.
Needs NeedsOf(FileSystemKind kind) {
  switch (kind) {
    case FileSystemKind::Ext4: return {true, false, {"mkfs.ext4", "losetup", "mount", "umount"}};
    case FileSystemKind::Xfs: return {true, false, {"mkfs.xfs", "losetup", "mount", "umount"}};
    case FileSystemKind::Btrfs: return {true, false, {"mkfs.btrfs", "losetup", "mount", "umount"}};
    case FileSystemKind::Tmpfs: return {false, false, {"mount", "umount"}};
    case FileSystemKind::Overlay: return {false, false, {"mount", "umount"}};
    case FileSystemKind::ExFat: return {true, true, {"mkfs.exfat", "mount.exfat-fuse", "losetup", "umount"}};
    case FileSystemKind::Fat32: return {true, true, {"mkfs.fat", "fusefat", "env", "losetup", "umount"}};
    case FileSystemKind::Ntfs: return {true, true, {"mkfs.ntfs", "ntfs-3g", "losetup", "umount"}};
    case FileSystemKind::Sshfs:
    case FileSystemKind::SshfsWithoutLinks: return {false, true, {"sshd", "ssh-keygen", "sshfs", "umount"}};
    case FileSystemKind::Samba: return {false, true, {"smbd", "smbnetfs", "env", "umount"}};
  }
  return {};
}

// A folder that already exists counts as success. Only the last part of the path is made, so a
// parent has to be made first, as with the client's home before its .smb folder.
bool MakeFolder(const std::string& path) { return ::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST; }

// A port on 127.0.0.1 that no one listens on now.
int FreePort() {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  sockaddr_in a {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  int port = -1;
  // The port in the zeroed address is 0, which lets the kernel pick a free one; getsockname then
  // reads back which it was. The socket never listens and is closed before the server binds the
  // port. On failure the result is -1.
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &size) == 0) {
    port = ntohs(a.sin_port);
  }
  ::close(s);
  return port;
}

// A completed connection shows that the server is listening. The start functions poll this, since
// a launched process needs a moment before it takes connections.
bool Accepts(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  sockaddr_in a {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return ok;
}

}  // namespace

const char* KindName(FileSystemKind kind) {
  switch (kind) {
    case FileSystemKind::Ext4: return "ext4";
    case FileSystemKind::Xfs: return "xfs";
    case FileSystemKind::Btrfs: return "btrfs";
    case FileSystemKind::Tmpfs: return "tmpfs";
    case FileSystemKind::Overlay: return "overlayfs";
    case FileSystemKind::ExFat: return "exFAT (exfat-fuse)";
    case FileSystemKind::Fat32: return "FAT32 (fusefat)";
    case FileSystemKind::Ntfs: return "NTFS (ntfs-3g)";
    case FileSystemKind::Sshfs: return "sshfs";
    case FileSystemKind::SshfsWithoutLinks: return "sshfs without hard links";
    case FileSystemKind::Samba: return "Samba share (smbnetfs)";
  }
  return "?";
}

// Returns the first reason why the kind cannot be mounted, or an empty string when nothing is
// lacking. The tests skip with this text, and the constructor keeps it as its error.
std::string Mount::Unavailable(FileSystemKind kind) {
  if (::geteuid() != 0) return "mounting a file system needs root";
  const Needs needs = NeedsOf(kind);
  if (needs.loop && ::access("/dev/loop-control", R_OK | W_OK) != 0) return "no loop devices (/dev/loop-control)";
  if (needs.fuse && ::access("/dev/fuse", R_OK | W_OK) != 0) return "no FUSE (/dev/fuse)";
  for (const char* tool : needs.tools) {
    if (Tool(tool).empty()) return std::string(tool) + " is not installed (scripts/setup.sh installs it)";
  }
  return {};
}

// Takes a tool by its bare name and resolves only argv[0] to a full path; a program started
// through env is an ordinary argument here. Standard output is kept in out_ for callers that parse
// it, and error_ is written only on failure, under the short name.
bool Mount::Run(const std::vector<std::string>& argv) {
  std::vector<std::string> args = argv;
  const std::string path = Tool(args[0]);
  if (path.empty()) {
    error_ = args[0] + " is not installed";
    return false;
  }
  args[0] = path;
  const ProcessResult r = RunProcess(args);
  out_ = r.out;
  if (r.exitCode == 0) return true;
  error_ = argv[0] + " failed (" + std::to_string(r.exitCode) + "): " + r.err + r.out;
  return false;
}

bool Mount::MakeImage(const std::vector<std::string>& mkfs, long mebibytes) {
  const std::string image = work_ + "/disk.img";
  {
    const int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // ftruncate sets the size without writing data, so the image starts sparse. The shift turns
    // MiB into bytes: 64 << 20 is 67108864.
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(mebibytes) << 20) != 0) {
      error_ = "cannot make the image " + image;
      if (fd >= 0) ::close(fd);
      return false;
    }
    ::close(fd);
  }
  // The image path goes last, after the options. The file system is written to the plain file
  // before a loop device is attached to it.
  std::vector<std::string> args = mkfs;
  args.push_back(image);
  if (!Run(args)) return false;
  if (!Run({"losetup", "--find", "--show", image})) return false;
  // losetup prints the device it chose, such as /dev/loop3, and a newline, which is cut off here.
  // From now on loop_ makes the destructor detach the device, even if the mount that follows
  // fails.
  loop_ = out_.substr(0, out_.find('\n'));
  if (loop_.empty()) {
    error_ = "losetup named no loop device";
    return false;
  }
  return true;
}

// Makes the keys and a configuration, starts sshd, waits for it and mounts the served folder with
// sshfs. Without links, the client is told to refuse hard links, so code that relies on them must
// find another way.
bool Mount::StartSshServer(const std::string& served, bool links) {
  const std::string keys = work_ + "/ssh";
  if (!MakeFolder(keys) || !MakeFolder(served)) {
    error_ = "cannot make " + keys;
    return false;
  }
  if (!Run({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", keys + "/host"}) ||
      !Run({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", keys + "/user"})) {
    return false;
  }
  {
    std::ifstream in(keys + "/user.pub");
    // The user's public key becomes the one key the server accepts. The temporary stream closes at
    // the end of the statement, so the file is complete before sshd reads it.
    std::ofstream(keys + "/authorized_keys") << in.rdbuf();
  }
  const int port = FreePort();
  std::ofstream(keys + "/sshd_config") << "Port " << port << "\nListenAddress 127.0.0.1\nHostKey " << keys
                                        << "/host\nAuthorizedKeysFile " << keys
                                        << "/authorized_keys\nPasswordAuthentication no\n"
                                           "KbdInteractiveAuthentication no\nPubkeyAuthentication yes\n"
                                           "PermitRootLogin prohibit-password\nStrictModes no\nUsePAM no\n"
                                           "PidFile none\nSubsystem sftp internal-sftp\n";
  // The server's own folder for its unprivileged part, which a fresh system may lack.
  MakeFolder("/run/sshd");
  // With -D the server stays in the foreground, so the Process held in sshd_ is the server itself
  // and not a parent that has already exited.
  sshd_ = std::make_unique<Process>(
      std::vector<std::string>{Tool("sshd"), "-D", "-e", "-f", keys + "/sshd_config"});
  // Up to 100 pauses of 50 ms, about 5 seconds, ending as soon as a connection succeeds.
  for (int i = 0; i < 100 && !Accepts(port); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (!Accepts(port)) {
    error_ = "the SSH server did not start on port " + std::to_string(port);
    return false;
  }
  const passwd* user = ::getpwuid(::geteuid());
  const std::string who = user != nullptr ? user->pw_name : "root";
  // The host key is new for each mount, so no known-hosts entry could match it: checking is off
  // and nothing is recorded. BatchMode makes ssh fail where it would otherwise wait for someone to
  // answer a prompt.
  if (!Run({"sshfs", "-p", std::to_string(port), "-o",
            "IdentityFile=" + keys + "/user,StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null,BatchMode=yes" +
                (links ? "" : ",disable_hardlink"),
            who + "@127.0.0.1:" + served, mountPoint_})) {
    return false;
  }
  mounted_ = true;
  return true;
}

// Starts smbd on a free port with all its state below the work folder, then mounts it with
// smbnetfs. Unlike the other kinds, the usable path lies below the mount point, so path_ is
// changed here.
bool Mount::StartSambaServer(const std::string& served) {
  const std::string state = work_ + "/samba";
  const std::string home = work_ + "/client";
  if (!MakeFolder(served) || !MakeFolder(state) || !MakeFolder(home) || !MakeFolder(home + "/.smb")) {
    error_ = "cannot make the server's folders in " + work_;
    return false;
  }
  for (const char* f : {"/private", "/lock", "/state", "/cache", "/pid", "/ncalrpc"}) MakeFolder(state + f);
  // A share as a NAS gives it to its users: guests write as the share's owner.
  ::chmod(served.c_str(), 0777);
  const int port = FreePort();
  const std::string config = state + "/smb.conf";
  std::ofstream(config) << "[global]\n  smb ports = " << port
                        << "\n  interfaces = 127.0.0.1\n  bind interfaces only = yes\n"
                           "  server role = standalone server\n  map to guest = Bad User\n"
                           "  guest account = root\n  load printers = no\n  printcap name = /dev/null\n"
                           "  disable spoolss = yes\n  server min protocol = SMB2_02\n"
                           // No RPC server of its own, which would outlive this one in
                           // a session of its own: the share is reached by its name.
                           "  rpc start on demand helpers = no\n"
                           "  private dir = " << state << "/private\n  lock directory = " << state
                        << "/lock\n  state directory = " << state << "/state\n  cache directory = " << state
                        << "/cache\n  pid directory = " << state << "/pid\n  ncalrpc dir = " << state
                        << "/ncalrpc\n  log file = " << state << "/log\n"
                           "[photos]\n  path = " << served
                        << "\n  read only = no\n  guest ok = yes\n  guest only = yes\n  force user = root\n";
  // In the foreground the process stays a child that the destructor can signal and wait for.
  smbd_ = std::make_unique<Process>(std::vector<std::string>{Tool("smbd"), "--foreground",
                                                             "--configfile=" + config});
  for (int i = 0; i < 200 && !Accepts(port); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (!Accepts(port)) {
    error_ = "the Samba server did not start on port " + std::to_string(port);
    return false;
  }
  // The client's own configuration, in a home of its own: smbnetfs takes it from there
  // and refuses one that others can read, as it holds passwords.
  const std::string clientConfig = home + "/.smb/smbnetfs.conf";
  std::ofstream(clientConfig) << "smb_query_browsers false\nauth \"guest\" \"\"\nhost 127.0.0.1 visible=true\n";
  ::chmod(clientConfig.c_str(), 0600);
  std::ofstream(home + "/.smb/smb.conf") << "[global]\n  client min protocol = SMB2_02\n";
  // HOME is set for this one command through env. Run resolves only env, so smbnetfs is passed
  // with its full path.
  if (!Run({"env", "HOME=" + home, Tool("smbnetfs"), mountPoint_, "-o", "config=" + clientConfig})) return false;
  // Set before the share is checked, so that the destructor unmounts the client even when the
  // share never becomes writable.
  mounted_ = true;
  // The port is named with the host: the client takes it from the path.
  path_ = mountPoint_ + "/127.0.0.1:" + std::to_string(port) + "/photos";
  // The mount point exists before the share behind it can be reached, so this waits up to about 5
  // seconds for the share itself to be writable.
  for (int i = 0; i < 100 && ::access(path_.c_str(), W_OK) != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (::access(path_.c_str(), W_OK) != 0) {
    error_ = "the share " + path_ + " cannot be written";
    return false;
  }
  return true;
}

// Failures are not thrown but left as text in error_. Whatever was set up before a failure is
// recorded in its own member, and the destructor undoes it. The work folder must exist already and
// outlive the object.
Mount::Mount(FileSystemKind kind, const std::string& work)
    : kind_(kind), work_(work), mountPoint_(work + "/mnt"), path_(mountPoint_) {
  if (error_ = Unavailable(kind); !error_.empty()) return;
  if (!MakeFolder(mountPoint_)) {
    error_ = "cannot make " + mountPoint_;
    return;
  }
  switch (kind) {
    case FileSystemKind::Ext4:
      // MountLoop needs the device that MakeImage stores in loop_, so it runs only if MakeImage
      // succeeded. The same holds for the other image kinds.
      mounted_ = MakeImage({"mkfs.ext4", "-q", "-F"}, 64) && MountLoop();
      break;
    case FileSystemKind::Xfs:
      // The smallest xfs that mkfs.xfs makes.
      mounted_ = MakeImage({"mkfs.xfs", "-q", "-f"}, 300) && MountLoop();
      break;
    case FileSystemKind::Btrfs:
      mounted_ = MakeImage({"mkfs.btrfs", "-q", "-f"}, 128) && MountLoop();
      break;
    case FileSystemKind::Tmpfs:
      mounted_ = Run({"mount", "-t", "tmpfs", "-o", "size=64m", "tmpfs", mountPoint_});
      break;
    case FileSystemKind::Overlay: {
      // Its layers on a tmpfs of their own: an overlay takes no upper layer on another
      // overlay, which the temporary folder may be.
      const std::string layers = work_ + "/layers";
      if (!MakeFolder(layers) || !Run({"mount", "-t", "tmpfs", "-o", "size=64m", "tmpfs", layers})) break;
      // Recorded before the overlay is tried, so the tmpfs is unmounted even if the overlay mount
      // fails.
      innerMounts_.push_back(layers);
      for (const char* f : {"/lower", "/upper", "/work"}) MakeFolder(layers + f);
      // overlayfs wants the upper and work folders on the same file system, which the shared tmpfs
      // gives them.
      mounted_ = Run({"mount", "-t", "overlay", "overlay", "-o",
                      "lowerdir=" + layers + "/lower,upperdir=" + layers + "/upper,workdir=" + layers + "/work",
                      mountPoint_});
      break;
    }
    case FileSystemKind::ExFat:
      mounted_ = MakeImage({"mkfs.exfat"}, 64) && MountLoop();
      break;
    case FileSystemKind::Fat32:
      // 64 MiB: FAT32 needs 65525 clusters at the least.
      mounted_ = MakeImage({"mkfs.fat", "-F", "32"}, 64) && MountLoop();
      break;
    case FileSystemKind::Ntfs:
      mounted_ = MakeImage({"mkfs.ntfs", "-F", "-Q"}, 64) && MountLoop();
      break;
    case FileSystemKind::Sshfs:
    case FileSystemKind::SshfsWithoutLinks:
      // The result is not needed here, as the function sets mounted_ itself.
      StartSshServer(work_ + "/served", kind == FileSystemKind::Sshfs);
      break;
    case FileSystemKind::Samba:
      StartSambaServer(work_ + "/served");
      break;
  }
  if (mounted_) error_.clear();
}

// Mounts the device already in loop_ and makes nothing anew, which is why Remount can use it to
// bring the same disk back.
bool Mount::MountLoop() {
  switch (kind_) {
    case FileSystemKind::Ext4:
    case FileSystemKind::Xfs:
    case FileSystemKind::Btrfs: return Run({"mount", loop_, mountPoint_});
    case FileSystemKind::ExFat: return Run({"mount.exfat-fuse", loop_, mountPoint_});
    // fusefat turns the times it is given into FAT's local ones with one rule and back
    // with another, so that every time set moves by the zone's offset; in UTC they agree.
    case FileSystemKind::Fat32: return Run({"env", "TZ=UTC", "fusefat", "-o", "rw+", loop_, mountPoint_});
    // With windows_names the driver refuses names that Windows does not allow, such as one with a
    // question mark; the tests count on that for NTFS.
    case FileSystemKind::Ntfs: return Run({"ntfs-3g", "-o", "windows_names", loop_, mountPoint_});
    default: error_ = std::string(KindName(kind_)) + " is not on a loop device"; return false;
  }
}

// Tries up to 50 times, 100 ms apart, and stops at the first success. The last resort is a lazy
// unmount, which detaches the path at once and lets the kernel finish when the last user is gone.
void Mount::Unmount(const std::string& path) {
  // A FUSE server may still hold the mount for a moment after its last file closed.
  for (int i = 0; i < 50; ++i) {
    if (Run({"umount", path})) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  Run({"umount", "-l", path});
}

// Unmounts and mounts again so that the file system has to read its disk anew. The loop device
// stays attached, so the files survive and the path stays the same. Kinds without a loop device
// are turned down.
bool Mount::Remount() {
  if (!mounted_ || loop_.empty()) {
    error_ = "nothing on a loop device is mounted";
    return false;
  }
  Unmount(mountPoint_);
  mounted_ = MountLoop();
  return mounted_;
}

// The order runs from the outside in: the main mount goes before the tmpfs that holds an overlay's
// layers, and before its loop device is detached. The servers stop last, because their clients
// still need them while unmounting.
Mount::~Mount() {
  if (mounted_) Unmount(mountPoint_);
  for (auto it = innerMounts_.rbegin(); it != innerMounts_.rend(); ++it) Unmount(*it);
  if (!loop_.empty()) Run({"losetup", "-d", loop_});
  sshd_.reset();
  if (smbd_) {
    // smbd is asked to end with SIGTERM and then waited for, so that it can shut down by itself
    // first.
    smbd_->Signal(SIGTERM);
    smbd_->Wait();
  }
}

}  // namespace zelmor::test
