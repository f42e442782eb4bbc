/*
 * Runs the Windows file-system layer against real files in a temporary tree and compares error
 * codes, contents and listings. The fixture opens the tree's root as a folder, and the tests name
 * files relative to it. Files whose names Win32 would alter are made and read through direct
 * system calls with exact paths, so that the layer is not checked by its own path handling.
 * Further tests cover long paths, device names, the root of a drive, parent folders and temporary
 * copies. A prepared copy is written first and gets its final name in a separate publishing step,
 * which may be tried again after a refusal.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <ctime>
#include <functional>
#include <map>
#include <set>

#include "engine/DestinationNames.h"

#include "engine/fs/WindowsFileSystem.h"
#include "engine/platform/Platform.h"
#include "engine/platform/WindowsText.h"
#include "support/TempTree.h"

namespace zelmor {
namespace {

using Files = std::vector<std::string>;

// Gives each test a fresh tree and an open folder on its root. The helpers use ASSERT, which on
// failure leaves only the helper and not the test that called it.
class WindowsFileSystemTest : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_EQ(fs.OpenFolder(fs::kCurrentDir, tree.root(), true, dir), 0);
    handle = fs::FolderHandle(fs, dir);
  }
  // Adds to the file that is there: OPEN_EXISTING makes none, and FILE_APPEND_DATA puts the bytes
  // at the end. The wide sharing lets it work while others have the file open.
  void Append(const std::string& rel, const std::string& text) {
    platform::Handle h(::CreateFileW(platform::LongPath(tree.Path(rel)).c_str(), FILE_APPEND_DATA,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                                     nullptr));
    ASSERT_TRUE(h.valid());
    DWORD n = 0;
    ASSERT_TRUE(::WriteFile(h.get(), text.data(), static_cast<DWORD>(text.size()), &n, nullptr));
  }
  // The "\\?\" form of a path in the tree, made here rather than by the code under test,
  // so that its names are exactly as given.
  std::wstring Exact(const std::string& rel) const {
    // Behind this prefix Windows takes the path literally: it keeps trailing dots and spaces, sees
    // no devices, and does not turn "/" into "\", which the loop below therefore does.
    std::wstring path = L"\\\\?\\" + platform::Wide(tree.Path(rel));
    for (wchar_t& c : path) {
      if (c == L'/') c = L'\\';
    }
    return path;
  }
  void Put(const std::string& rel, const std::string& content) {
    // CREATE_NEW fails when the name exists, so a test cannot overwrite its own file by mistake.
    platform::Handle h(::CreateFileW(Exact(rel).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                     nullptr));
    ASSERT_TRUE(h.valid()) << rel;
    DWORD n = 0;
    ASSERT_TRUE(::WriteFile(h.get(), content.data(), static_cast<DWORD>(content.size()), &n, nullptr));
  }
  void PutFolder(const std::string& rel) { ASSERT_TRUE(::CreateDirectoryW(Exact(rel).c_str(), nullptr)) << rel; }
  // The content of a file named exactly so; "(none)" when there is none.
  std::string Get(const std::string& rel) const {
    platform::Handle h(::CreateFileW(Exact(rel).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!h.valid()) return "(none)";
    // A single read of up to 65536 bytes, which is enough for the short texts the tests put;
    // longer content would come back cut.
    std::string data(1 << 16, '\0');
    DWORD n = 0;
    if (!::ReadFile(h.get(), data.data(), static_cast<DWORD>(data.size()), &n, nullptr)) return "(unreadable)";
    data.resize(n);
    return data;
  }
  // A set, because the order in which a folder lists its entries is not part of what is tested.
  std::set<std::string> Names(fs::Dir in) {
    std::vector<fs::Entry> entries;
    EXPECT_EQ(fs.ListFolder(in, entries), 0);
    std::set<std::string> names;
    for (const auto& e : entries) names.insert(e.name);
    return names;
  }
  test::TempTree tree;
  fs::WindowsFileSystem fs;
  fs::Dir dir = fs::kNoDir;
  // Declared last, so it is destroyed first, while the file system it was made with and the tree
  // still exist.
  fs::FolderHandle handle;
};

TEST_F(WindowsFileSystemTest, NothingIsEverReplaced) {
  tree.File("a", "source");
  tree.File("b", "existing");
  tree.Folder("d");
  // A file and a folder holding the name are refused with the same error, for a move as for a
  // copy.
  EXPECT_EQ(fs.Move(dir, "a", dir, "b"), EEXIST);
  fs::FileIdentity id;
  EXPECT_EQ(fs.Copy(dir, "a", dir, "b", id), EEXIST);
  EXPECT_EQ(fs.Move(dir, "a", dir, "d"), EEXIST);
  EXPECT_EQ(fs.Copy(dir, "a", dir, "d", id), EEXIST);
  // A prepared copy published onto a taken name stays prepared, and goes when discarded.
  fs::PreparedCopy copy;
  fs.PrepareCopy(dir, "a", dir, copy);
  ASSERT_EQ(copy.error, 0);
  EXPECT_EQ(fs.PublishCopy(copy, dir, "b"), EEXIST);
  // The same prepared copy is offered again under a free name; the refusal above must not have
  // used it up.
  EXPECT_EQ(fs.PublishCopy(copy, dir, "c"), 0);
  EXPECT_EQ(tree.Read("c"), "source");
  EXPECT_EQ(tree.Read("a"), "source");
  EXPECT_EQ(tree.Read("b"), "existing");
  // No temporary file is left behind by the refused copies.
  EXPECT_EQ(tree.Files(), (Files{"a", "b", "c"}));
}

TEST_F(WindowsFileSystemTest, CopyKeepsDataAndTimes) {
  std::string data(5 << 20, '\0');
  // i * 7 repeats every 256 bytes and i / 4096 adds one for each 4 KiB block, so neighbouring
  // blocks differ: byte 0 is 0 and byte 4096 is 1. A block lost or written twice would show.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 4096);
  tree.File("src.bin", data);
  tree.File("empty", "");
  // A time long past, so that a copy stamped with the present time cannot pass.
  tree.SetModified("src.bin", 1234567890);
  tree.Folder("sub");
  for (const bool verify : {false, true}) {
    SCOPED_TRACE(verify);
    // The setting stays on after the loop, so the empty file below is copied with verification as
    // well.
    fs.SetVerifyCopies(verify);
    const std::string name = verify ? "sub/verified.bin" : "sub/copy.bin";
    fs::FileIdentity id;
    ASSERT_EQ(fs.Copy(dir, "src.bin", dir, name, id), 0);
    // The identity that Copy fills in is checked here; the times on the disk are looked up
    // separately below.
    EXPECT_EQ(id.size, static_cast<std::int64_t>(data.size()));
    EXPECT_EQ(id.modified.sec, 1234567890);
    EXPECT_EQ(tree.Read(name), data);
    platform::FileFacts facts;
    ASSERT_EQ(platform::LookAt(tree.Path(name), facts), 0);
    EXPECT_EQ(facts.modified.sec, 1234567890);
  }
  fs::FileIdentity id;
  // With no bytes to carry, the copy must still appear under its name.
  ASSERT_EQ(fs.Copy(dir, "empty", dir, "empty2", id), 0);
  EXPECT_EQ(tree.Read("empty2"), "");
  EXPECT_EQ(tree.Files(), (Files{"empty", "empty2", "src.bin", "sub/copy.bin", "sub/verified.bin"}));
}

TEST_F(WindowsFileSystemTest, ListsEntriesWithTheirKindsAndCreationTimes) {
  tree.File("f");
  tree.Folder("d");
  // A name outside ASCII must come back from the listing as the same UTF-8 bytes it was made with.
  tree.File("写真.jpg");
  std::vector<fs::Entry> entries;
  ASSERT_EQ(fs.ListFolder(dir, entries), 0);
  std::map<std::string, fs::EntryKind> kinds;
  for (const auto& e : entries) kinds[e.name] = e.kind;
  EXPECT_EQ(kinds, (std::map<std::string, fs::EntryKind>{
                       {"d", fs::EntryKind::Folder}, {"f", fs::EntryKind::File}, {"写真.jpg", fs::EntryKind::File}}));
  FileTime t;
  ASSERT_EQ(fs.CreationTime(dir, "写真.jpg", t), 0);
  // The creation time counts seconds from the same epoch as std::time. A minute of slack allows
  // for a slow run or clocks slightly apart.
  EXPECT_LE(std::abs(t.sec - static_cast<std::int64_t>(std::time(nullptr))), 60);
  EXPECT_EQ(fs.CreationTime(dir, "missing", t), ENOENT);
  fs::Dir sub = fs::kNoDir;
  // A file in the folder's place is told apart from nothing there at all.
  EXPECT_EQ(fs.OpenFolder(dir, "f", false, sub), ENOTDIR);
  EXPECT_EQ(fs.OpenFolder(dir, "missing", false, sub), ENOENT);
}

TEST_F(WindowsFileSystemTest, LongPathsAndBothSeparators) {
  // Far past the classic limit of 260 characters.
  std::string rel;
  // Twelve names of 40 letters and 11 separators make 491 characters, while each name alone stays
  // well within what a file system takes.
  for (int i = 0; i < 12; ++i) rel += (rel.empty() ? "" : "/") + std::string(40, static_cast<char>('a' + i));
  tree.Folder(rel);
  const std::string folder = tree.Path(rel);
  ASSERT_GT(folder.size(), 400u);
  tree.File(rel + "/photo.jpg", "deep");
  fs::Dir deep = fs::kNoDir;
  ASSERT_EQ(fs.OpenFolder(fs::kCurrentDir, folder, false, deep), 0);
  fs::FolderHandle deepHandle(fs, deep);
  EXPECT_EQ(fs.MakeFolder(deep, "sub"), 0);
  fs::FileIdentity id;
  // The two separators are used on purpose, "/" for the copy and "\" for the move; both must lead
  // into the same folder.
  EXPECT_EQ(fs.Copy(deep, "photo.jpg", deep, "sub/copy.jpg", id), 0);
  EXPECT_EQ(fs.Move(deep, "photo.jpg", deep, "sub\\moved.jpg"), 0);
  EXPECT_EQ(tree.Read(rel + "/sub/copy.jpg"), "deep");
  EXPECT_EQ(tree.Read(rel + "/sub/moved.jpg"), "deep");
  // Asked by the full path this time, so the long form must also work without an open folder to
  // start from.
  EXPECT_TRUE(fs.IsTaken(fs::kCurrentDir, folder + "/sub/moved.jpg"));
  // The path comes back as it was given, without any long-path prefix.
  EXPECT_EQ(fs.PathOf(deep), folder);
}

// The identity taken while copying is the condition for deleting the source. Each case changes the
// source in between and names the result expected of the deletion.
TEST_F(WindowsFileSystemTest, ACopiedSourceIsDeletedOnlyWhileItIsWhatWasCopied) {
  const struct {
    const char* what;
    std::function<void(WindowsFileSystemTest&)> change;
    int expected;
  } cases[] = {
      {"unchanged", [](WindowsFileSystemTest&) {}, 0},
      {"replaced by another file", [](WindowsFileSystemTest& t) {
         // "new photo" is as long as "old photo", 9 bytes each, so the size alone does not give
         // the replacement away.
         t.tree.File("other", "new photo");
         ASSERT_TRUE(::MoveFileExW(platform::LongPath(t.tree.Path("other")).c_str(),
                                   platform::LongPath(t.tree.Path("photo")).c_str(), MOVEFILE_REPLACE_EXISTING));
       }, fs::kChangedSinceCopied},
      {"written to", [](WindowsFileSystemTest& t) { t.Append("photo", " and more"); }, fs::kChangedSinceCopied},
      {"same size, new time", [](WindowsFileSystemTest& t) { t.tree.SetModified("photo", 1000000000); },
       fs::kChangedSinceCopied},
      {"gone", [](WindowsFileSystemTest& t) { platform::RemoveFile(t.tree.Path("photo")); }, ENOENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tree.File("photo", "old photo");
    fs::FileIdentity id;
    ASSERT_EQ(fs.Copy(dir, "photo", dir, "copy", id), 0);
    const std::string before = tree.Read("photo");
    // Runs between the copy and the deletion, the gap in which another program could touch the
    // file.
    c.change(*this);
    // Taken after the change, since this is the state that a refused deletion has to leave as it
    // is.
    const bool present = tree.Exists("photo");
    const std::string now = present ? tree.Read("photo") : "";
    EXPECT_EQ(fs.DeleteCopiedSource(dir, "photo", id), c.expected);
    // The source may be gone for two reasons: it was deleted as unchanged, or the change itself
    // removed it.
    EXPECT_EQ(tree.Exists("photo"), present && c.expected != 0);
    if (c.expected != 0 && present) {
      EXPECT_EQ(tree.Read("photo"), now);
    }
    // The copy holds the content from before the change, whatever became of the source.
    EXPECT_EQ(tree.Read("copy"), before);
    // Each round starts without either file; a "copy" left here would make the next Copy fail with
    // EEXIST. The photo may already be gone, so the results are not looked at.
    platform::RemoveFile(tree.Path("copy"));
    platform::RemoveFile(tree.Path("photo"));
  }
  // A file whose identity was never taken is never deleted.
  tree.File("photo", "x");
  EXPECT_EQ(fs.DeleteCopiedSource(dir, "photo", fs::FileIdentity{}), fs::kChangedSinceCopied);
  EXPECT_TRUE(tree.Exists("photo"));
}

TEST_F(WindowsFileSystemTest, FoldersAreMadeAndRemovedOnlyWhenEmpty) {
  EXPECT_EQ(fs.MakeFolder(dir, "new"), 0);
  // Making a folder that exists is an error, so a caller can tell a folder it made from one it
  // found.
  EXPECT_EQ(fs.MakeFolder(dir, "new"), EEXIST);
  tree.File("new/keep");
  // The refusal must leave the content untouched, which the next line reads back.
  EXPECT_EQ(fs.RemoveFolder(dir, "new"), ENOTEMPTY);
  EXPECT_EQ(tree.Read("new/keep"), "new/keep");
  EXPECT_EQ(fs.Delete(dir, "new/keep"), 0);
  EXPECT_EQ(fs.RemoveFolder(dir, "new"), 0);
  EXPECT_FALSE(tree.Exists("new"));
  fs::FolderId a, b;
  fs::Dir again = fs::kNoDir;
  // The same folder under another spelling. The identities must agree although the paths differ,
  // so that folders can be compared by what they are.
  ASSERT_EQ(fs.OpenFolder(fs::kCurrentDir, tree.root() + "\\.", true, again), 0);
  fs::FolderHandle againHandle(fs, again);
  ASSERT_EQ(fs.IdentifyFolder(dir, a), 0);
  ASSERT_EQ(fs.IdentifyFolder(again, b), 0);
  EXPECT_EQ(a, b);
}

// Win32 normally drops a dot or a space at the end of a name, so "a.jpg." would open "a.jpg".
// Having both files, with different contents, shows which one a call really reached.
TEST_F(WindowsFileSystemTest, NamesEndingInADotOrASpaceAreTheirOwn) {
  Put("a.jpg", "plain");
  Put("a.jpg.", "dotted");
  Put("b ", "spaced");
  for (const std::string folder : {"album.", "album "}) {
    PutFolder(folder);
    Put(folder + "\\in.jpg", "in " + folder);
  }
  EXPECT_EQ(Names(dir), (std::set<std::string>{"a.jpg", "a.jpg.", "album ", "album.", "b "}));

  // Each acts on itself, never on the name without its dot or space.
  EXPECT_EQ(fs.Move(dir, "a.jpg.", dir, "moved.jpg"), 0);
  EXPECT_EQ(Get("moved.jpg"), "dotted");
  EXPECT_EQ(Get("a.jpg"), "plain");
  EXPECT_EQ(Get("a.jpg."), "(none)");
  fs::FileIdentity id;
  ASSERT_EQ(fs.Copy(dir, "b ", dir, "copied.jpg", id), 0);
  EXPECT_EQ(Get("copied.jpg"), "spaced");
  // The identity taken from "b " has to match when the file is looked up again under that exact
  // name.
  EXPECT_EQ(fs.DeleteCopiedSource(dir, "b ", id), 0);
  EXPECT_EQ(Get("b "), "(none)");
  // A copy made under such a name has it.
  ASSERT_EQ(fs.Copy(dir, "a.jpg", dir, "c.jpg.", id), 0);
  EXPECT_EQ(Get("c.jpg."), "plain");
  EXPECT_EQ(Get("c.jpg"), "(none)");
  EXPECT_TRUE(fs.IsTaken(dir, "c.jpg."));
  EXPECT_FALSE(fs.IsTaken(dir, "c.jpg"));

  // Such folders are walked and emptied like any other.
  for (const std::string folder : {"album.", "album "}) {
    SCOPED_TRACE(folder);
    fs::Dir sub = fs::kNoDir;
    ASSERT_EQ(fs.OpenFolder(dir, folder, false, sub), 0);
    fs::FolderHandle subHandle(fs, sub);
    EXPECT_EQ(Names(sub), std::set<std::string>{"in.jpg"});
    FileTime t;
    EXPECT_EQ(fs.CreationTime(sub, "in.jpg", t), 0);
    std::vector<unsigned char> head;
    std::int64_t size = 0;
    ASSERT_EQ(fs.ReadHead(sub, "in.jpg", 100, head, size), 0);
    EXPECT_EQ(std::string(head.begin(), head.end()), "in " + folder);
    // substr(5) is the last character of the folder's name, so "album." gives "from .x.jpg" and
    // "album " gives "from  x.jpg" with two spaces.
    EXPECT_EQ(fs.Move(sub, "in.jpg", dir, "from " + folder.substr(5) + "x.jpg"), 0);
    // Lets go of the folder first, as an open handle can keep Windows from removing it.
    subHandle.Reset();
    EXPECT_EQ(fs.RemoveFolder(dir, folder), 0);
  }
  EXPECT_EQ(Get("from .x.jpg"), "in album.");
  EXPECT_EQ(Get("from  x.jpg"), "in album ");
  EXPECT_EQ(Names(dir), (std::set<std::string>{"a.jpg", "c.jpg.", "copied.jpg", "from  x.jpg", "from .x.jpg", "moved.jpg"}));
}

TEST_F(WindowsFileSystemTest, DeviceNamesAreFilesToTakeAndNamesNotToGive) {
  // Win32 reads such names as devices in upper or lower case and with an extension, even with two
  // as in "con.x.jpg". Each file holds its own name, so a mix-up would show in its content.
  const std::vector<std::string> devices = {"CON.jpg", "nul.jpg",    "AUX.JPG", "COM1.jpg",
                                            "LPT1.jpg", "CONIN$.jpg", "PRN.jpg", "con.x.jpg"};
  for (const std::string& name : devices) Put(name, name);
  for (const std::string folder : {"CON", "aux"}) {
    PutFolder(folder);
    Put(folder + "\\in.jpg", folder);
  }
  PutFolder("out");
  // As sources they are ordinary files and folders.
  for (const std::string& name : devices) {
    SCOPED_TRACE(name);
    fs::FileIdentity id;
    // The words in front make the destination an ordinary name, so only the source is a device
    // name here.
    EXPECT_EQ(fs.Copy(dir, name, dir, "out\\copy of " + name, id), 0);
    EXPECT_EQ(fs.Move(dir, name, dir, "out\\moved " + name), 0);
    EXPECT_EQ(Get("out\\copy of " + name), name);
  }
  for (const std::string folder : {"CON", "aux"}) {
    fs::Dir sub = fs::kNoDir;
    ASSERT_EQ(fs.OpenFolder(dir, folder, false, sub), 0) << folder;
    fs::FolderHandle subHandle(fs, sub);
    EXPECT_EQ(Names(sub), std::set<std::string>{"in.jpg"});
    EXPECT_EQ(fs.Move(sub, "in.jpg", dir, "out\\from " + folder + ".jpg"), 0);
  }
  EXPECT_EQ(Get("out\\moved CONIN$.jpg"), "CONIN$.jpg");
  EXPECT_EQ(Get("out\\from aux.jpg"), "aux");
  // An undo gives each its name back, which it had; never over a file that has it now.
  for (const std::string& name : devices) {
    SCOPED_TRACE(name);
    // The name is free, since the file was moved away above, and still Move refuses it because it
    // is a device name. Restore differs in just this and accepts it.
    EXPECT_EQ(fs.Move(dir, "out\\moved " + name, dir, name), EEXIST);
    EXPECT_EQ(fs.Restore(dir, "out\\moved " + name, dir, name), 0);
    EXPECT_EQ(Get(name), name);
  }
  // CON.jpg was given back in the loop, so even Restore finds a file there and leaves it alone.
  EXPECT_EQ(fs.Restore(dir, "out\\copy of CON.jpg", dir, "CON.jpg"), EEXIST);
  EXPECT_EQ(Get("out\\copy of CON.jpg"), "CON.jpg");

  // As destinations they are taken: no file is given a name most programs cannot open.
  Put("photo.jpg", "photo");
  fs::FileIdentity id;
  // Nothing of this name exists in the folder; it counts as taken for being a device name.
  EXPECT_TRUE(fs.IsTaken(dir, "out\\nul.jpg"));
  EXPECT_TRUE(fs.IsTaken(dir, "PRN"));
  EXPECT_EQ(fs.Move(dir, "photo.jpg", dir, "out\\COM1.jpg"), EEXIST);
  EXPECT_EQ(fs.Copy(dir, "photo.jpg", dir, "out\\con.jpg", id), EEXIST);
  fs::PreparedCopy copy;
  fs.PrepareCopy(dir, "photo.jpg", dir, copy);
  ASSERT_EQ(copy.error, 0);
  // The refusal leaves the prepared copy usable; it is published below under the name that
  // MakeUniqueName finds.
  EXPECT_EQ(fs.PublishCopy(copy, dir, "out\\Lpt2.png"), EEXIST);
  // The naming rules then give the next name, which is free.
  std::string name = "out\\CON.jpg";
  // Sees "out\CON.jpg" as taken and puts the number before the extension: "CON[0].jpg" no longer
  // has a device's name before its first dot.
  MakeUniqueName(fs, dir, name, 0);
  EXPECT_EQ(name, "out\\CON[0].jpg");
  EXPECT_EQ(fs.PublishCopy(copy, dir, name), 0);
  EXPECT_EQ(Get("out\\CON[0].jpg"), "photo");
  EXPECT_EQ(Get("photo.jpg"), "photo");

  // What counts is the part before the first dot, without regard to case or trailing spaces:
  // "COM9.a.b" and "CON .jpg" are devices. "COM10.jpg" has a digit too many, and ".CON" has
  // nothing before its dot.
  const struct {
    const wchar_t* name;
    bool device;
  } names[] = {{L"CON", true},         {L"con.txt", true},   {L"CON .jpg", true},  {L"nul", true},
               {L"CONOUT$.log", true}, {L"COM9.a.b", true},  {L"lpt0", true},      {L"COM\u00b9.jpg", true},
               {L"CONSOLE.jpg", false}, {L"COM10.jpg", false}, {L"xCON.jpg", false}, {L"CON[0].jpg", false},
               {L"COMA.jpg", false},   {L".CON", false},     {L"", false}};
  for (const auto& n : names) EXPECT_EQ(platform::IsDeviceName(n.name), n.device) << platform::Utf8(n.name);
}

// The root of a drive of its own for the life of the object: a drive letter given to a
// folder, as "subst" does; where the system cannot give one (Wine keeps its drives as
// links in its prefix), the spare drive that the test run made, named by
// ZELMOR_SPARE_DRIVE.
class SpareDrive {
 public:
  explicit SpareDrive(const std::string& folder) : target_(platform::Wide(folder)) {
    // One bit for each letter in use, with bit 0 for A, so Y is bit 24.
    const DWORD used = ::GetLogicalDrives();
    // Goes from Y down to M and stops at the first letter that works.
    for (wchar_t letter = L'Y'; letter >= L'M' && drive_.empty(); --letter) {
      if ((used & (1u << (letter - L'A'))) != 0) continue;
      const std::wstring drive = {letter, L':'};
      if (!::DefineDosDeviceW(0, drive.c_str(), target_.c_str())) continue;
      // A definition that succeeds does not yet mean a usable drive, so its root is looked up
      // before the letter is kept; otherwise the definition is taken back.
      if (::GetFileAttributesW((drive + L"\\").c_str()) != INVALID_FILE_ATTRIBUTES) {
        drive_ = drive;
        defined_ = true;
      } else {
        ::DefineDosDeviceW(DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE, drive.c_str(), target_.c_str());
      }
    }
    std::string spare;
    // Reached without a letter only; defined_ stays false, so the destructor leaves the spare
    // drive in place.
    if (drive_.empty() && platform::Variable("ZELMOR_SPARE_DRIVE", spare)) drive_ = platform::Wide(spare);
  }
  ~SpareDrive() {
    // The exact match removes this object's own definition and not another one given to the same
    // letter.
    if (defined_) ::DefineDosDeviceW(DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE, drive_.c_str(), target_.c_str());
  }
  // "Y:", or empty when there is none.
  std::string Drive() const { return platform::Utf8(drive_); }

 private:
  // Kept for the destructor, which must name the same target to remove the definition.
  std::wstring target_;
  std::wstring drive_;
  bool defined_ = false;
};

// ".." from an open folder is its parent where the system finds it, past MAX_PATH too;
// the root of a drive or of a volume without a letter is its own parent.
TEST_F(WindowsFileSystemTest, ParentsAreFoundFromTheOpenFolder) {
  std::string rel = "top";
  // Eight names of 40 letters bring the path to 331 characters, and "/inner" to 337 within the
  // tree, past the 260 of MAX_PATH.
  for (int i = 0; i < 8; ++i) rel += "/" + std::string(40, static_cast<char>('a' + i));
  tree.Folder(rel + "/inner");
  fs::Dir inner = fs::kNoDir;
  ASSERT_EQ(fs.OpenFolder(dir, rel + "/inner", false, inner), 0);
  fs::FolderHandle innerHandle(fs, inner);
  ASSERT_GT(fs.PathOf(inner).size(), 260u);
  // Folders are compared by identity, since the path reached through ".." may be spelled
  // differently.
  const auto idOf = [&](fs::Dir d) {
    fs::FolderId id;
    EXPECT_EQ(fs.IdentifyFolder(d, id), 0);
    return id;
  };
  const struct {
    const char* up;
    std::string rel;
  } cases[] = {{"..", rel}, {"..\\..", rel.substr(0, rel.rfind('/'))}, {"../inner/..", rel}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.up);
    fs::Dir up = fs::kNoDir;
    fs::Dir expected = fs::kNoDir;
    ASSERT_EQ(fs.OpenFolder(inner, c.up, true, up), 0);
    fs::FolderHandle upHandle(fs, up);
    ASSERT_EQ(fs.OpenFolder(dir, c.rel, true, expected), 0);
    fs::FolderHandle expectedHandle(fs, expected);
    EXPECT_EQ(idOf(up), idOf(expected));
  }

  fs::Dir root = fs::kNoDir;
  fs::Dir above = fs::kNoDir;
  // The first three characters of the tree's path are its drive's root, such as "C:\".
  ASSERT_EQ(fs.OpenFolder(fs::kCurrentDir, tree.root().substr(0, 3), true, root), 0);
  fs::FolderHandle rootHandle(fs, root);
  ASSERT_EQ(fs.OpenFolder(root, "..", true, above), 0);
  fs::FolderHandle aboveHandle(fs, above);
  EXPECT_EQ(idOf(above), idOf(root));
  // Worked out on the text alone, so no such volume is needed. Two steps up use up "b" and "a",
  // and the third stays at the root, which keeps its closing backslash.
  EXPECT_EQ(platform::AppendLongPath(L"\\\\?\\Volume{0}\\a\\b", L"..\\..\\.."), L"\\\\?\\Volume{0}\\");
}

TEST_F(WindowsFileSystemTest, TheRootOfADriveIsAFolderLikeAnyOther) {
  tree.Folder("drive");
  // Declared before the folder handles below, so those are destroyed while the drive still exists.
  const SpareDrive drive(tree.Path("drive"));
  ASSERT_FALSE(drive.Drive().empty()) << "no drive of its own for the test";
  const std::string root = drive.Drive() + "\\";
  // Names of this test's own: the spare drive may be shared with other tests.
  const std::string tag = "root-" + std::to_string(::GetCurrentProcessId()) + "-";
  const std::vector<std::string> names = {tag + "copied.jpg", tag + "moved.jpg", tag + "prepared.jpg",
                                          tag + "through the folder.jpg"};
  Put("photo.jpg", "photo");
  fs::FileIdentity id;
  // Named by a path that stands alone, and from the root opened as a folder.
  EXPECT_EQ(fs.Copy(dir, "photo.jpg", fs::kCurrentDir, root + names[0], id), 0);
  fs::Dir top = fs::kNoDir;
  ASSERT_EQ(fs.OpenFolder(fs::kCurrentDir, root, true, top), 0);
  fs::FolderHandle topHandle(fs, top);
  // A root keeps its trailing backslash: "Y:" without it has another meaning to Windows.
  EXPECT_EQ(fs.PathOf(top), root);
  EXPECT_EQ(fs.Copy(dir, "photo.jpg", top, names[3], id), 0);
  fs::PreparedCopy copy;
  fs.PrepareCopy(dir, "photo.jpg", top, copy);
  ASSERT_EQ(copy.error, 0);
  EXPECT_EQ(fs.PublishCopy(copy, top, names[2]), 0);
  // Comes after the copies because it takes the photo away, which they all read.
  EXPECT_EQ(fs.Move(dir, "photo.jpg", top, names[1]), 0);
  const std::set<std::string> there = Names(top);
  for (const std::string& name : names) {
    // Asks for these names one by one rather than comparing the whole listing, as other tests may
    // have files here.
    EXPECT_EQ(there.count(name), 1u) << name;
    std::string data;
    EXPECT_EQ(platform::ReadWholeFile(root + name, data), 0) << name;
    EXPECT_EQ(data, "photo") << name;
  }
  // And back out of it, as an undo moves files; a drive alone stands for its folder.
  EXPECT_EQ(fs.Move(top, names[1], dir, "photo.jpg"), 0);
  EXPECT_EQ(Get("photo.jpg"), "photo");
  fs::Dir alone = fs::kNoDir;
  // In Windows "Y:" means the current folder of that drive. Here it must open the root, which the
  // identities below confirm.
  ASSERT_EQ(fs.OpenFolder(fs::kCurrentDir, drive.Drive(), true, alone), 0);
  fs::FolderHandle aloneHandle(fs, alone);
  fs::FolderId a, b;
  ASSERT_EQ(fs.IdentifyFolder(top, a), 0);
  ASSERT_EQ(fs.IdentifyFolder(alone, b), 0);
  EXPECT_EQ(a, b);
  for (const std::string& name : names) {
    // The moved file is already back in the tree. The others are deleted by hand, since a spare
    // drive outlives the test and its tree.
    if (name != names[1]) {
      EXPECT_EQ(fs.Delete(fs::kCurrentDir, root + name), 0) << name;
    }
  }
  EXPECT_FALSE(fs.IsTaken(top, names[0]));
}

TEST_F(WindowsFileSystemTest, ACopyIsHiddenUntilItHasItsName) {
  Put("photo.jpg", "photo");
  Put("taken.jpg", "taken");
  const auto attributes = [](const std::string& path) { return ::GetFileAttributesW(platform::LongPath(path).c_str()); };
  fs::PreparedCopy copy;
  fs.PrepareCopy(dir, "photo.jpg", dir, copy);
  ASSERT_EQ(copy.error, 0);
  ASSERT_FALSE(copy.tempName.empty());
  std::uint64_t process = 0;
  // tempName is a path, while TemporaryProcess is given the bare name, so the folder is cut off
  // first.
  const std::string tempName = copy.tempName.substr(copy.tempName.find_last_of('\\') + 1);
  EXPECT_TRUE(fs::TemporaryProcess(tempName, process));
  // The temporary name carries the id of the process that made it, which tells whose copy it is.
  EXPECT_EQ(process, platform::ProcessId());
  EXPECT_NE(attributes(copy.tempName) & FILE_ATTRIBUTE_HIDDEN, 0u);
  // While it is written nobody takes it away: not even a run that took it for a left one.
  EXPECT_FALSE(::DeleteFileW(platform::LongPath(copy.tempName).c_str()));
  // The count is of files removed: a copy still being prepared by this process is not a left one.
  EXPECT_EQ(fs.RemoveLeftTemporaries(dir), 0u);
  // A name found taken leaves it hidden and ready for another.
  EXPECT_EQ(fs.PublishCopy(copy, dir, "taken.jpg"), EEXIST);
  EXPECT_NE(attributes(copy.tempName) & FILE_ATTRIBUTE_HIDDEN, 0u);
  // Noted before publishing, so that the check below does not depend on what PublishCopy leaves in
  // the struct.
  const std::string temp = copy.tempName;
  EXPECT_EQ(fs.PublishCopy(copy, dir, "copy.jpg"), 0);
  // Publishing must clear the hidden attribute as well as give the name, or the finished photo
  // would stay out of sight in its folder.
  EXPECT_EQ(attributes(tree.Path("copy.jpg")) & FILE_ATTRIBUTE_HIDDEN, 0u);
  // The temporary name is gone: the lookup fails, which this value stands for.
  EXPECT_EQ(attributes(temp), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(Get("copy.jpg"), "photo");
  EXPECT_EQ(Names(dir), (std::set<std::string>{"copy.jpg", "photo.jpg", "taken.jpg"}));
}

}  // namespace
}  // namespace zelmor
