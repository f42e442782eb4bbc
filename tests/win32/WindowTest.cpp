// The Windows windows driven as a user drives them: texts typed into the fields
// (WM_SETTEXT), buttons pressed (BM_CLICK), check marks of the folder list set, folders
// dropped from the shell (WM_DROPFILES with a DROPFILES block); the message loop served
// until a run has ended; the files on disk, the settings file and the controls checked.
#include <gtest/gtest.h>

#include "win32/Window.h"

#include <commctrl.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ZelmorVersion.h"
#include "engine/platform/Platform.h"
#include "settings/SettingsFile.h"
#include "support/ForwardingFileSystem.h"
#include "support/UnreadableFileSystem.h"
#include "support/Process.h"
#include "support/TempTree.h"
#include "engine/CaptureDate.h"
#include "model/FileList.h"
#include "model/MainWindowControls.h"
#include "support/Photos.h"
#include "win32/ControlIds.h"
#include "win32/FileListControl.h"
#include "win32/TForm1.h"
#include "win32/TextWindow.h"
#include "win32/Window.h"

using namespace zelmor;
using namespace zelmor::win32;

namespace {

// As the control itself answers, also for a control of another process (whose text
// GetWindowText does not ask for).
std::string Text(HWND control) {
  // WM_GETTEXTLENGTH leaves the ending zero out of its count, while WM_GETTEXT wants a buffer that
  // has room for it, hence the one extra place.
  std::wstring text(static_cast<std::size_t>(::SendMessageW(control, WM_GETTEXTLENGTH, 0, 0)) + 1, L'\0');
  // WM_GETTEXT answers the characters copied without the ending zero, so this resize also cuts the
  // zero off. An empty field gives a buffer of one, then a length of 0, and so "".
  text.resize(static_cast<std::size_t>(
      ::SendMessageW(control, WM_GETTEXT, static_cast<WPARAM>(text.size()), reinterpret_cast<LPARAM>(text.data()))));
  return Utf8(text);
}
// The message is sent, not posted: the control has taken the text before the temporary wide string
// dies at the end of the statement.
void Type(HWND control, const std::string& text) {
  ::SendMessageW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(Wide(text).c_str()));
}
// The button tells its parent before BM_CLICK returns, so the parent's whole handler runs inside
// this call, a modal box included. A BoxAnswerer therefore has to exist before the click that
// opens its box.
void Click(HWND button) { ::SendMessageW(button, BM_CLICK, 0, 0); }
bool Checked(HWND button) { return ::SendMessageW(button, BM_GETCHECK, 0, 0) == BST_CHECKED; }
bool Enabled(HWND control) { return ::IsWindowEnabled(control) != FALSE; }
// IsWindowVisible also looks at the parents, and answers false for a window that no longer exists.
bool Visible(HWND window) { return ::IsWindowVisible(window) != FALSE; }

// Serves the message loop, as the program's own does, until `done` holds. False when it
// still does not hold after a long while: a run that hangs fails its test instead of
// the whole program.
bool ServeUntil(const std::function<bool()>& done) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (ServeDialogKeys(msg)) continue;
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
  return true;
}

// A drop of these paths from the shell: the DROPFILES block that Explorer sends, wide
// names each ended by a zero, the list ended by one more.
HGLOBAL DropBlock(const std::vector<std::string>& paths) {
  // For the paths C:\a and C:\b the names take 4 + 1 + 4 + 1 + 1 = 11 wide characters, or 22
  // bytes; with the 20 bytes of DROPFILES the block has 42.
  std::wstring names;
  for (const std::string& p : paths) {
    names += Wide(p);
    // Appending a string does not bring its terminator along, so the zero between two names is
    // added by hand.
    names += L'\0';
  }
  names += L'\0';
  const std::size_t bytes = sizeof(DROPFILES) + names.size() * sizeof(wchar_t);
  // A drop is handed over as a global memory handle, which must be locked to get at its bytes. The
  // zero fill leaves the drop point at 0, 0.
  HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
  auto* drop = static_cast<DROPFILES*>(::GlobalLock(block));
  // The offset of the first name from the start of the block: the names follow the header
  // directly.
  drop->pFiles = sizeof(DROPFILES);
  // Tells the receiver to read the names as wide characters; with FALSE they would be read as ANSI
  // text.
  drop->fWide = TRUE;
  std::memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), names.data(), names.size() * sizeof(wchar_t));
  ::GlobalUnlock(block);
  // The caller owns the block from here on; Drop passes it to the target window.
  return block;
}

// Returns once the target has dealt with the drop, so the tests can look at the list or the field
// on their next line.
void Drop(HWND target, const std::vector<std::string>& paths) {
  // The target releases the block (DragFinish), as it does for the shell's own drops.
  ::SendMessageW(target, WM_DROPFILES, reinterpret_cast<WPARAM>(DropBlock(paths)), 0);
}

int ListCount(HWND list) { return static_cast<int>(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)); }
std::string ListText(HWND list, int i) {
  wchar_t buffer[1024] = {};
  LVITEMW item{};
  item.pszText = buffer;
  item.cchTextMax = 1024;
  ::SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
  return Utf8(buffer);
}
// The text of item `item`, column `column`, of a list view, as it shows it.
std::string ItemText(HWND list, int item, int column) {
  wchar_t text[1024] = {};
  ListView_GetItemText(list, item, column, text, 1024);
  return Utf8(text);
}

bool ListChecked(HWND list, int i) {
  return (::SendMessageW(list, LVM_GETITEMSTATE, static_cast<WPARAM>(i), LVIS_STATEIMAGEMASK) >> 12) == 2;
}
// The user's click on an entry's check box toggles the state image, as this does.
void ListCheck(HWND list, int i, bool on) {
  LVITEMW item{};
  item.stateMask = LVIS_STATEIMAGEMASK;
  item.state = (on ? 2U : 1U) << 12;
  ::SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
}
void ListSelect(HWND list, int i) {
  LVITEMW item{};
  item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  item.state = LVIS_SELECTED | LVIS_FOCUSED;
  ::SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
}
std::vector<std::pair<std::string, bool>> ListEntries(HWND list) {
  std::vector<std::pair<std::string, bool>> entries;
  for (int i = 0; i < ListCount(list); ++i) entries.emplace_back(ListText(list, i), ListChecked(list, i));
  return entries;
}

// The window's modal boxes and 抽出の確認, answered as they appear: for each, its title and
// the texts it shows are kept, then the button with the given command identifier is
// pressed.
class BoxAnswerer {
 public:
  // A modal box runs its own message loop inside the call that opened it, so the test cannot act
  // until it closes. The timer gets round this: its messages go to the thread's queue, and
  // whichever loop is running, the box's or that of ServeUntil, dispatches them to Tick.
  explicit BoxAnswerer(std::vector<int> buttons) : buttons_(std::move(buttons)) {
    // A timer procedure receives no pointer of its own, so Tick finds its object here. It holds
    // one object: let one BoxAnswerer go out of scope before the next is made.
    current_ = this;
    // Without a window the system picks the timer's identifier, which KillTimer needs later.
    timer_ = ::SetTimer(nullptr, 0, 20, Tick);
  }
  ~BoxAnswerer() {
    ::KillTimer(nullptr, timer_);
    // A timer message that is already in the queue can still arrive after KillTimer; Tick then
    // finds null and does nothing.
    current_ = nullptr;
  }
  struct Seen {
    std::string title;
    std::string text;
  };
  // Also the place in the sequence: its size is the index in buttons_ of the next button to press.
  std::vector<Seen> seen;
  // True as soon as the last press has been posted, which is before the box has acted on it. Tests
  // that need the outcome wait for something more afterwards.
  bool AllAnswered() const { return seen.size() == buttons_.size(); }

 private:
  static BOOL CALLBACK Child(HWND child, LPARAM texts) {
    wchar_t cls[32] = {};
    ::GetClassNameW(child, cls, 32);
    if (::lstrcmpiW(cls, L"Static") == 0 || ::lstrcmpiW(cls, L"Edit") == 0) {
      auto* all = reinterpret_cast<std::string*>(texts);
      const std::string text = WindowTextUtf8(child);
      if (!text.empty()) *all += text + "\n";
    }
    // The list of files, row by row, its columns separated by tabs.
    if (::lstrcmpiW(cls, WC_LISTVIEWW) == 0) {
      auto* all = reinterpret_cast<std::string*>(texts);
      for (int item = 0; item < ListView_GetItemCount(child); ++item) {
        for (int column = 1; column < kFileColumns; ++column) *all += ItemText(child, item, column) + "\t";
        *all += "\n";
      }
    }
    return TRUE;
  }
  static BOOL CALLBACK Top(HWND hwnd, LPARAM found) {
    wchar_t cls[32] = {};
    ::GetClassNameW(hwnd, cls, 32);
    // The system's boxes, and the window's own modal 抽出の確認.
    if (::IsWindowVisible(hwnd) && (std::wstring(cls) == L"#32770" || std::wstring(cls) == L"ZelmorPreview")) {
      *reinterpret_cast<HWND*>(found) = hwnd;
      return FALSE;
    }
    return TRUE;
  }
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    BoxAnswerer* self = current_;
    if (self == nullptr || self->AllAnswered()) return;
    HWND box = nullptr;
    ::EnumThreadWindows(::GetCurrentThreadId(), Top, reinterpret_cast<LPARAM>(&box));
    if (box == nullptr) return;
    HWND button = ::GetDlgItem(box, self->buttons_[self->seen.size()]);
    if (button == nullptr) return;
    Seen seen{WindowTextUtf8(box), {}};
    ::EnumChildWindows(box, Child, reinterpret_cast<LPARAM>(&seen.text));
    self->seen.push_back(seen);
    ::PostMessageW(button, BM_CLICK, 0, 0);
  }

  // Shared by all objects of the class, and null while none is alive.
  static inline BoxAnswerer* current_ = nullptr;

 public:
  // Every text seen, in order.
  std::string AllTexts() const {
    // Each box gives its title on a line, then its texts; the tests search this for a phrase
    // without depending on where in the box it stands.
    std::string all;
    for (const Seen& s : seen) all += s.title + "\n" + s.text;
    return all;
  }

 private:
  // The command identifiers in the order in which the boxes are expected, one per box.
  std::vector<int> buttons_;
  UINT_PTR timer_ = 0;
};

// Moves that wait while `hold` is set, so that a test can act during a run.
class HeldFileSystem final : public test::ForwardingFileSystem {
 public:
  // Runs on the thread of the run, while the test's thread goes on serving messages. The wait ends
  // when the test clears `hold` or when a stop is asked for; without the second way out, closing
  // would wait for the run and the run for `hold`, forever.
  int Move(fs::Dir from, const std::string& name, fs::Dir toBase, const std::string& toPath) override {
    // Set before the wait, so the test can tell that a file is in hand. It is not cleared again.
    moving = true;
    while (hold.load() && !(stopRequested && stopRequested())) ::Sleep(1);
    // The move is carried out even when a stop ended the wait, which is why the stopped runs below
    // still leave one file in the destination.
    return ForwardingFileSystem::Move(from, name, toBase, toPath);
  }
  // Atomic, as the test's thread writes it while the run's thread reads it. False at first: moves
  // go straight through.
  std::atomic<bool> hold{false};
  std::atomic<bool> moving{false};
  // May stay empty; then `hold` alone ends the wait. It is a plain object without a lock, so it
  // has to be set before the run is started.
  std::function<bool()> stopRequested;
};

// The main window built on a settings folder of a temporary tree, shown.
struct Windows {
  // The tree's root is the settings folder: a settings file meant to be read has to be written
  // before this object is made. A file system given here has to outlive it, so the tests declare
  // theirs first.
  explicit Windows(test::TempTree& tree, fs::FileSystem* fs = nullptr)
      : form1(std::make_unique<TForm1>(tree.root(), fs)) {
    form1->Show();
  }
  // Null for an identifier that the main window does not have.
  HWND Get(int id) const { return ::GetDlgItem(form1->Handle(), id); }
  HWND Progress() const { return form1->Form2().Handle(); }
  // Asks for both, the walk over and the progress window gone, and serves messages meanwhile,
  // since the window's side of the end needs them. Called before a run has begun, it returns true
  // at once.
  bool WaitForRun() const {
    return ServeUntil([&] { return !form1->Control().Walking() && !Visible(Progress()); });
  }
  // Closes as the user does with 終了.
  void End() {
    // The settings file is written on closing too, so tests that read the stored choices call this
    // first.
    Click(Get(kIdBtEnd));
    ServeUntil([&] { return form1->Handle() == nullptr; });
  }
  // Held by pointer and reached directly by the tests, for the run's control, the progress window
  // and the report.
  std::unique_ptr<TForm1> form1;
};

// The settings file of a tree with the source folder "src" checked and the destination
// "dest", with the given [Parameter] lines.
std::string Ini(test::TempTree& tree, const std::string& parameters) {
  // Each parameter must bring its own line end. The lines under [Strings] go by position: name
  // prefix, extensions, destination. Under [Folders] the leading 1 is the check mark, written
  // directly before the path. The extensions are jpg and png alone, which the tests with .txt
  // files count on.
  return "[Parameter]\r\n" + parameters + "[Strings]\r\nIMG\r\njpg;png\r\n" + tree.Path("dest") + "\r\n[Folders]\r\n1" +
         tree.Path("src") + "\r\n";
}

// Read from the disk at each call, so it shows what has been stored by that moment.
std::string SettingsText(test::TempTree& tree) { return tree.Read(kSettingsFileName); }

TEST(MainWindow, StartsWithTheDefaultsAndTheVersionInItsTitle) {
  test::TempTree tree;
  Windows w(tree);
  EXPECT_EQ(Text(w.form1->Handle()), std::string("ファイルの抽出・連番化 Ver.") + kZelmorVersion);
  EXPECT_TRUE(Checked(w.Get(kIdCB1)));
  EXPECT_TRUE(Checked(w.Get(kIdCB3)));
  EXPECT_EQ(Text(w.Get(kIdEdit2)), "");
  EXPECT_EQ(Text(w.Get(kIdEdit3)), "IMG");
  EXPECT_EQ(Text(w.Get(kIdEdit4)), "100");
  EXPECT_EQ(Text(w.Get(kIdEdit5)), "6");
  EXPECT_EQ(Text(w.Get(kIdEdit6)), "0");
  EXPECT_EQ(Text(w.Get(kIdEdit7)), "jpg;jpeg;jpe;png;gif;bmp");
  EXPECT_FALSE(Checked(w.Get(kIdCB4)));
  EXPECT_TRUE(Checked(w.Get(kIdCB5)));
  EXPECT_EQ(Text(w.Get(kIdEdit11)), "2004");
  EXPECT_TRUE(Checked(w.Get(kIdRB0)));
  EXPECT_FALSE(Checked(w.Get(kIdRB1)));
  EXPECT_EQ(ListCount(w.Get(kIdLB1)), 0);
  // Both boxes are checked at the start, so the fields that depend on them and the start button
  // are all enabled.
  for (int id : {kIdEdit2, kIdEdit4, kIdButton4, kIdEdit3, kIdEdit5, kIdEdit6, kIdBtExec}) {
    EXPECT_TRUE(Enabled(w.Get(id))) << id;
  }
  // The progress window exists from the start, hidden, so its button can be read before any run.
  EXPECT_FALSE(Visible(w.Progress()));
  EXPECT_EQ(Text(w.form1->Form2().Bt0), "中断");
}

TEST(MainWindow, TheBoxesSwitchTheirFieldsAndTheStartButton) {
  test::TempTree tree;
  Windows w(tree);
  // CB1 governs the destination field, its neighbour and the folder button. CB3 is still checked,
  // which is enough to keep the start button enabled.
  Click(w.Get(kIdCB1));
  EXPECT_FALSE(Enabled(w.Get(kIdEdit2)));
  EXPECT_FALSE(Enabled(w.Get(kIdEdit4)));
  EXPECT_FALSE(Enabled(w.Get(kIdButton4)));
  EXPECT_TRUE(Enabled(w.Get(kIdBtExec)));
  // Now neither box is checked, so there is nothing to do and the start button goes grey as well.
  Click(w.Get(kIdCB3));
  for (int id : {kIdEdit3, kIdEdit5, kIdEdit6, kIdBtExec}) EXPECT_FALSE(Enabled(w.Get(id))) << id;
  // One box is enough to start again; the fields of CB3 stay disabled, as each box switches its
  // own.
  Click(w.Get(kIdCB1));
  EXPECT_TRUE(Enabled(w.Get(kIdEdit2)));
  EXPECT_TRUE(Enabled(w.Get(kIdBtExec)));
  EXPECT_FALSE(Enabled(w.Get(kIdEdit3)));
}

TEST(MainWindow, TheOptionButtonShowsAndHidesThePanel) {
  test::TempTree tree;
  Windows w(tree);
  // A client rectangle starts at 0, 0, so its bottom is the height of the client area and the
  // three can be compared directly.
  RECT compact{}, expanded{}, again{};
  ::GetClientRect(w.form1->Handle(), &compact);
  Click(w.Get(kIdBtOption));
  ::GetClientRect(w.form1->Handle(), &expanded);
  Click(w.Get(kIdBtOption));
  ::GetClientRect(w.form1->Handle(), &again);
  // Read in screen coordinates, then mapped to the main window's client area; the 2 says that the
  // rectangle is passed as two points. The panel is closed by now, and its control still has its
  // place below the visible part.
  RECT panel{};
  ::GetWindowRect(w.Get(kIdCB6), &panel);
  ::MapWindowPoints(nullptr, w.form1->Handle(), reinterpret_cast<POINT*>(&panel), 2);
  // The panel's controls lie below the compact client area and inside the expanded one.
  EXPECT_GE(panel.top, compact.bottom);
  EXPECT_LE(panel.bottom, expanded.bottom);
  EXPECT_EQ(again.bottom, compact.bottom);
}

// Opened out low on the screen, the window moves up into the work area.
TEST(MainWindow, TheOpenedPanelStaysInsideTheWorkArea) {
  test::TempTree tree;
  Windows w(tree);
  RECT work{};
  ASSERT_TRUE(::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
  RECT frame{};
  ::GetWindowRect(w.form1->Handle(), &frame);
  ::SetWindowPos(w.form1->Handle(), nullptr, frame.left, work.bottom - (frame.bottom - frame.top) - 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER);
  Click(w.Get(kIdBtOption));
  ::GetWindowRect(w.form1->Handle(), &frame);
  EXPECT_LE(frame.bottom, work.bottom);
  EXPECT_GE(frame.top, work.top);
  RECT panel{};
  ::GetWindowRect(w.Get(kIdCB9), &panel);
  EXPECT_LE(panel.bottom, work.bottom);
}

TEST(MainWindow, AWholeRunGathersTheFilesAndKeepsTheNextSerial) {
  test::TempTree tree;
  tree.File("src/a.jpg");
  tree.File("src/sub/b.png");
  tree.File("src/c.txt");
  tree.Folder("dest");
  // With these parameters the files go directly into dest, without a numbered folder, and the
  // first serial is 7.
  tree.File(kSettingsFileName, Ini(tree, "Partition=0\r\nswDate1=0\r\nnInit=7\r\n"));
  Windows w(tree);
  EXPECT_EQ(ListEntries(w.Get(kIdLB1)), (std::vector<std::pair<std::string, bool>>{{tree.Path("src"), true}}));
  Click(w.Get(kIdBtExec));
  ASSERT_TRUE(w.WaitForRun());
  // A file made without a content holds its own path, so the text read back tells which source
  // file ended up under the new name. The serial 7 fills six digits, and the extension is kept.
  EXPECT_EQ(tree.Read("dest/IMG000007.jpg"), "src/a.jpg");
  // The serial runs on into the subfolder.
  EXPECT_EQ(tree.Read("dest/IMG000008.png"), "src/sub/b.png");
  EXPECT_FALSE(tree.Exists("src/a.jpg"));
  // The extension txt is not in the list of the settings: the file stays and uses up no serial.
  EXPECT_TRUE(tree.Exists("src/c.txt"));
  // Two files from 7 on: 7 and 8 are used, 9 is next.
  EXPECT_EQ(Text(w.Get(kIdEdit6)), "9");
  EXPECT_TRUE(Enabled(w.Get(kIdBtExec)));
  EXPECT_EQ(Text(w.form1->Form2().Label6), "抽出完了");
  // Stored at the run's end, before the window closes.
  EXPECT_NE(SettingsText(tree).find("nInit=9\r\n"), std::string::npos) << SettingsText(tree);
  w.End();
  EXPECT_NE(SettingsText(tree).find("nInit=9\r\n"), std::string::npos);
}

TEST(MainWindow, FieldsTypedAndAFolderDroppedAndCheckedMakeTheRun) {
  test::TempTree tree;
  tree.File("photos/x.jpg");
  tree.Folder("out");
  Windows w(tree);
  Drop(w.Get(kIdEdit2), {tree.Path("out")});
  Drop(w.Get(kIdLB1), {tree.Path("photos")});
  // A dropped folder comes without a check mark, so it has to be checked or the run would have no
  // folder to search.
  ListCheck(w.Get(kIdLB1), 0, true);
  // Prefix P, three digits and the serial 41 make the name P041.
  Type(w.Get(kIdEdit3), "P");
  Type(w.Get(kIdEdit5), "3");
  Type(w.Get(kIdEdit6), "41");
  Type(w.Get(kIdEdit4), "0");
  Click(w.Get(kIdCB5));  // no upper date bound
  Click(w.Get(kIdRB1));  // copy
  EXPECT_TRUE(Checked(w.Get(kIdRB1)));
  EXPECT_FALSE(Checked(w.Get(kIdRB0)));
  Click(w.Get(kIdBtExec));
  ASSERT_TRUE(w.WaitForRun());
  EXPECT_EQ(tree.Read("out/P041.jpg"), "photos/x.jpg");
  // Copying leaves the source where it was.
  EXPECT_TRUE(tree.Exists("photos/x.jpg"));
  EXPECT_EQ(Text(w.Get(kIdEdit6)), "42");
  w.End();
  const std::string ini = SettingsText(tree);
  // What was set in the window, as stored: the copy button, the serial after the one used, the
  // three digits and the cleared date box.
  for (const char* line : {"ExtMode=1\r\n", "nInit=42\r\n", "order=3\r\n", "swDate1=0\r\n"}) {
    EXPECT_NE(ini.find(line), std::string::npos) << line << ini;
  }
  // The extension list was not touched, so its default is stored between the prefix and the
  // dropped destination; the checked folder follows with its leading 1.
  EXPECT_NE(ini.find("P\r\njpg;jpeg;jpe;png;gif;bmp\r\n" + tree.Path("out") + "\r\n[Folders]\r\n1" + tree.Path("photos")),
            std::string::npos)
      << ini;
}

TEST(FolderList, DropsAddFoldersOnceAndPassOverFiles) {
  test::TempTree tree;
  tree.Folder("a");
  tree.Folder("b");
  tree.Folder("c");
  tree.File("f.jpg");
  Windows w(tree);
  HWND list = w.Get(kIdLB1);
  // The file between the two folders is skipped without ending the drop: b is still added.
  Drop(list, {tree.Path("a"), tree.Path("f.jpg"), tree.Path("b")});
  // The name A differs from the listed a in case alone and counts as the same folder; a path that
  // does not exist is not added.
  Drop(list, {tree.Path("c"), tree.Path("A"), tree.Path("missing")});
  EXPECT_EQ(ListEntries(list), (std::vector<std::pair<std::string, bool>>{
                                   {tree.Path("a"), false}, {tree.Path("b"), false}, {tree.Path("c"), false}}));
}

TEST(FolderList, TheDestinationTakesADroppedFolderOnly) {
  test::TempTree tree;
  tree.Folder("a");
  tree.Folder("b");
  tree.File("f.jpg");
  Windows w(tree);
  HWND edit = w.Get(kIdEdit2);
  // Of several folders the first is taken.
  Drop(edit, {tree.Path("a"), tree.Path("b")});
  EXPECT_EQ(Text(edit), tree.Path("a"));
  // A set whose first item is a file changes nothing, whatever follows it.
  Drop(edit, {tree.Path("f.jpg"), tree.Path("b")});
  EXPECT_EQ(Text(edit), tree.Path("a"));
  // A later drop replaces the text instead of adding to it.
  Drop(edit, {tree.Path("b")});
  EXPECT_EQ(Text(edit), tree.Path("b"));
}

TEST(FolderList, TheButtonsMoveAndRemoveEntriesWithTheirMarks) {
  test::TempTree tree;
  for (const char* f : {"a", "b", "c"}) tree.Folder(f);
  Windows w(tree);
  HWND list = w.Get(kIdLB1);
  std::vector<std::string> starts;
  w.form1->pickFolder = [&](const std::wstring& title, const std::string& start) {
    EXPECT_EQ(title, L"抽出対象フォルダの設定");
    starts.push_back(start);
    return tree.Path("c");
  };
  Drop(list, {tree.Path("a"), tree.Path("b")});
  Click(w.Get(kIdBtAdd));
  Click(w.Get(kIdBtAdd));  // listed already
  ListCheck(list, 1, true);
  ListSelect(list, 1);
  Click(w.Get(kIdBtUp));
  EXPECT_EQ(ListEntries(list), (std::vector<std::pair<std::string, bool>>{
                                   {tree.Path("b"), true}, {tree.Path("a"), false}, {tree.Path("c"), false}}));
  Click(w.Get(kIdBtUp));  // the first entry stays first
  Click(w.Get(kIdBtDown));
  Click(w.Get(kIdBtDown));
  Click(w.Get(kIdBtDown));  // the last stays last
  EXPECT_EQ(ListEntries(list), (std::vector<std::pair<std::string, bool>>{
                                   {tree.Path("a"), false}, {tree.Path("c"), false}, {tree.Path("b"), true}}));
  Click(w.Get(kIdBtDel));
  Click(w.Get(kIdBtDel));  // nothing selected any more
  EXPECT_EQ(ListEntries(list), (std::vector<std::pair<std::string, bool>>{{tree.Path("a"), false}, {tree.Path("c"), false}}));

  // 追加 opened at the last folder of the list, none being selected.
  EXPECT_EQ(starts, (std::vector<std::string>{tree.Path("b"), tree.Path("c")}));

  w.form1->pickFolder = [&](const std::wstring& title, const std::string& start) {
    EXPECT_EQ(title, L"抽出先フォルダの設定");
    starts.push_back(start);
    return std::string();  // cancelled
  };
  Type(w.Get(kIdEdit2), tree.Path("a") + "\\gone");
  Click(w.Get(kIdButton4));
  EXPECT_EQ(Text(w.Get(kIdEdit2)), tree.Path("a") + "\\gone");
  // At the destination, or the nearest folder above it that is one.
  EXPECT_EQ(starts.back(), tree.Path("a"));

  // The destination's tool tip, asked for as the tip control asks: the whole path.
  NMTTDISPINFOW info{};
  info.hdr.hwndFrom = nullptr;
  info.hdr.idFrom = reinterpret_cast<UINT_PTR>(w.Get(kIdEdit2));
  info.hdr.code = TTN_GETDISPINFOW;
  ::SendMessageW(w.form1->Handle(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&info));
  ASSERT_NE(info.lpszText, nullptr);
  EXPECT_EQ(Utf8(info.lpszText), tree.Path("a") + "\\gone");
}

// Closing waits for the run: it stops after the file in hand, and the settings keep the
// serial it stopped at. The quit button, the title bar's close box and the end of the
// user's session all close.
TEST(MainWindow, ClosingDuringARunStopsItAndKeepsTheNextSerial) {
  enum class How { Quit, CloseBox, SessionEnd };
  // Each way of closing destroys the window, so each gets a fresh tree, settings file and window.
  for (const How how : {How::Quit, How::CloseBox, How::SessionEnd}) {
    test::TempTree tree;
    tree.File("src/a.jpg");
    tree.File("src/b.jpg");
    tree.File("src/c.jpg");
    tree.Folder("dest");
    tree.File(kSettingsFileName, Ini(tree, "Partition=0\r\nswDate1=0\r\nnInit=1\r\n"));
    // Declared before the window, so it is destroyed after it: the window uses it to the end.
    HeldFileSystem held;
    Windows w(tree, &held);
    // Set between building the window, whose control it asks, and the click that starts the run,
    // whose thread then calls it.
    held.stopRequested = [&] { return w.form1->Control().StopRequested(); };
    held.hold = true;
    Click(w.Get(kIdBtExec));
    // Closing before the first move has begun could end the run with no file taken, and the counts
    // below would not hold.
    ASSERT_TRUE(ServeUntil([&] { return held.moving.load(); }));
    EXPECT_TRUE(Visible(w.Progress()));
    EXPECT_FALSE(Enabled(w.Get(kIdBtExec)));
    switch (how) {
      case How::Quit: Click(w.Get(kIdBtEnd)); break;
      // Sent as the title bar does it; the default handling turns it into WM_CLOSE.
      case How::CloseBox: ::SendMessageW(w.form1->Handle(), WM_SYSCOMMAND, SC_CLOSE, 0); break;
      case How::SessionEnd:
        // The session asks first, and a true answer lets it end. WM_ENDSESSION then says that it
        // does end; the process may be ended once that message has been handled, so the stop and
        // the saving have to be done within it.
        EXPECT_TRUE(::SendMessageW(w.form1->Handle(), WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF));
        ::SendMessageW(w.form1->Handle(), WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
        break;
    }
    // No message is served between the closing and this check: the window has waited for the run
    // and is gone by the time the sent message returns.
    EXPECT_EQ(w.form1->Handle(), nullptr);
    // The file in hand was finished; nothing after it was taken.
    EXPECT_EQ(tree.Files("dest"), (std::vector<std::string>{"IMG000001.jpg"})) << static_cast<int>(how);
    // One file was taken with serial 1, so 2 is the next; storing 1 would offer a used number
    // again.
    EXPECT_NE(SettingsText(tree).find("nInit=2\r\n"), std::string::npos) << SettingsText(tree);
  }
}

TEST(ProgressWindow, StopStopsTheRunAndTheWindowGoesWithIt) {
  test::TempTree tree;
  tree.File("src/a.jpg");
  tree.File("src/b.jpg");
  tree.Folder("dest");
  tree.File(kSettingsFileName, Ini(tree, "Partition=0\r\nswDate1=0\r\nnInit=1\r\n"));
  HeldFileSystem held;
  Windows w(tree, &held);
  held.stopRequested = [&] { return w.form1->Control().StopRequested(); };
  held.hold = true;
  Click(w.Get(kIdBtExec));
  ASSERT_TRUE(ServeUntil([&] { return held.moving.load(); }));
  // Placed 100 pixels right of and below the main window.
  RECT main{}, progress{};
  ::GetWindowRect(w.form1->Handle(), &main);
  ::GetWindowRect(w.Progress(), &progress);
  // The distance is scaled to the window's DPI, so the check holds on screens with other scalings.
  EXPECT_EQ(progress.left - main.left, Scaled(100, w.form1->Dpi()));
  EXPECT_EQ(progress.top - main.top, Scaled(100, w.form1->Dpi()));
  // The held move keeps the run in its first folder, so this text cannot have changed yet.
  EXPECT_EQ(Text(w.form1->Form2().Label6), "抽出中 " + tree.Path("src"));
  // `hold` stays set here: the stop request is what lets the held move go on. That file is
  // finished, and the next is not begun.
  Click(w.form1->Form2().Bt0);
  Click(w.form1->Form2().Bt0);  // a second press only asks again
  ASSERT_TRUE(w.WaitForRun());
  EXPECT_EQ(tree.Files("dest"), (std::vector<std::string>{"IMG000001.jpg"}));
  EXPECT_EQ(Text(w.Get(kIdEdit6)), "2");
  EXPECT_TRUE(Enabled(w.Get(kIdBtExec)));
}

TEST(ProgressWindow, ShowsHowFarTheRunIsAndItsEndIsSaid) {
  test::TempTree tree;
  for (int i = 0; i < 5; ++i) tree.File("src/f" + std::to_string(i) + ".jpg");
  tree.Folder("dest");
  tree.File(kSettingsFileName, Ini(tree, "Partition=0\r\nswDate1=0\r\nnInit=1\r\n"));
  HeldFileSystem held;
  Windows w(tree, &held);
  held.hold = true;
  Click(w.Get(kIdBtExec));
  ASSERT_TRUE(ServeUntil([&] { return held.moving.load(); }));
  // The first move is held: the timer shows it taken, of the five counted alongside, and
  // the bar at a fifth; the folder texts stay above.
  const TForm2& form2 = w.form1->Form2();
  ASSERT_TRUE(ServeUntil([&] { return Text(form2.FilesText) == "1 / 5 件"; })) << Text(form2.FilesText);
  EXPECT_EQ(::SendMessageW(form2.ProgressBar, PBM_GETPOS, 0, 0), 200);
  EXPECT_EQ(::GetWindowLongPtrW(form2.ProgressBar, GWL_STYLE) & PBS_MARQUEE, 0);
  EXPECT_EQ(Text(form2.TimeText).rfind("経過 0:", 0), 0u) << Text(form2.TimeText);
  EXPECT_EQ(Text(form2.Label6), "抽出中 " + tree.Path("src"));
  EXPECT_EQ(::GetDlgItem(w.Progress(), kIdFilesText), form2.FilesText);
  RECT label7{}, files{}, bar{}, stop{};
  ::GetWindowRect(form2.Label7, &label7);
  ::GetWindowRect(form2.FilesText, &files);
  ::GetWindowRect(form2.ProgressBar, &bar);
  ::GetWindowRect(form2.Bt0, &stop);
  EXPECT_LE(label7.bottom, files.top);
  EXPECT_LE(bar.bottom, stop.top);
  held.hold = false;
  ASSERT_TRUE(w.WaitForRun());
  // Every file handled: one line, with the counts; its undo button undoes the run.
  ASSERT_TRUE(ServeUntil([&] { return w.form1->Report() != nullptr; }));
  EXPECT_EQ(Text(w.form1->Report()->Handle()), "抽出結果");
  const std::string line = Text(w.form1->Report()->Control(kIdSummary));
  EXPECT_NE(line.find("移動 5 件 ／ 次の連番 6"), std::string::npos) << line;
  EXPECT_EQ(w.form1->Report()->Control(kIdCounts), nullptr);
  EXPECT_TRUE(Enabled(w.form1->Report()->Control(kIdBtUndo)));
  {
    // Undone: the line says so, no longer that the run ended.
    BoxAnswerer boxes({IDYES, IDOK});
    Click(w.form1->Report()->Control(kIdBtUndo));
    ASSERT_TRUE(ServeUntil([&] { return boxes.AllAnswered(); }));
  }
  const std::string undone = Text(w.form1->Report()->Control(kIdSummary));
  EXPECT_EQ(undone.rfind("この抽出は元に戻しました", 0), 0u) << undone;
  EXPECT_FALSE(Enabled(w.form1->Report()->Control(kIdBtUndo)));
  Click(w.form1->Report()->Control(kIdBtClose));
  ASSERT_TRUE(ServeUntil([&] { return w.form1->Report() == nullptr; }));
}

// A settings file that cannot be written is said in a box when the window closes, with
// the next serial that is then not stored.
TEST(MainWindow, ASettingsFileThatCannotBeSavedIsSaid) {
  test::TempTree tree;
  // A folder of that name makes the writing of the file fail, on any account and without changing
  // access rights.
  tree.Folder(std::string(kSettingsFileName) + "/x");  // a folder where the file would be
  Windows w(tree);
  Type(w.Get(kIdEdit6), "12");
  // Made before the click, as the box opens and closes within it. For the same reason the checks
  // below need no ServeUntil.
  BoxAnswerer boxes({IDOK});
  Click(w.Get(kIdBtEnd));
  EXPECT_TRUE(boxes.AllAnswered());
  EXPECT_NE(boxes.AllTexts().find("設定を保存できません"), std::string::npos) << boxes.AllTexts();
  // The serial typed above must appear in the message, so that the user can note it down.
  EXPECT_NE(boxes.AllTexts().find("12"), std::string::npos) << boxes.AllTexts();
  // A failed save is reported but does not keep the window open.
  EXPECT_EQ(w.form1->Handle(), nullptr);
}

TEST(MainWindow, ARefusedStartSaysWhyAndStartsNothing) {
  test::TempTree tree;
  tree.File("src/a.jpg");
  tree.File(kSettingsFileName, Ini(tree, "Partition=0\r\nswDate1=0\r\n"));
  Windows w(tree);
  // Two refusals, each with its own reason: no destination at all, and one that is not there.
  struct Case {
    std::string destination;
    std::string expected;
  } cases[] = {
      {"", "抽出先フォルダが指定されていません。"},
      {tree.Path("missing"), "抽出先「" + tree.Path("missing") + "」は存在しないか、フォルダではありません。"},
  };
  for (const Case& c : cases) {
    Type(w.Get(kIdEdit2), c.destination);
    // A new one for each case, as each answers a single box and keeps its own texts.
    BoxAnswerer boxes({IDOK});
    Click(w.Get(kIdBtExec));
    ASSERT_TRUE(ServeUntil([&] { return boxes.AllAnswered(); }));
    EXPECT_NE(boxes.AllTexts().find("抽出を開始できません"), std::string::npos) << boxes.AllTexts();
    EXPECT_NE(boxes.AllTexts().find(c.expected), std::string::npos) << boxes.AllTexts();
    // After the refusal the window is as before the click: no progress window, the button enabled
    // again and the source file in place.
    EXPECT_FALSE(Visible(w.Progress()));
    EXPECT_TRUE(Enabled(w.Get(kIdBtExec)));
    EXPECT_TRUE(tree.Exists("src/a.jpg"));
  }
}

// A start whose journal cannot be made says why in a box and starts nothing, unless the
// user takes its 記録なしで抽出.
TEST(MainWindow, ARunThatCannotBeJournaledAsksBeforeItChangesAnything) {
  test::TempTree tree;
  tree.File("src/a.jpg");
  tree.Folder("dest");
  tree.File(kSettingsFileName, Ini(tree, "Partition=0\r\nswDate1=0\r\n"));
  tree.File("Zelmor.journal", "not a folder");
  Windows w(tree);
  {
    BoxAnswerer boxes({IDNO});
    Click(w.Get(kIdBtExec));
    ASSERT_TRUE(ServeUntil([&] { return boxes.AllAnswered(); }));
    EXPECT_EQ(boxes.seen[0].title, "抽出の記録を作れません");
    EXPECT_NE(boxes.AllTexts().find(tree.Path("Zelmor.journal")), std::string::npos) << boxes.AllTexts();
    EXPECT_NE(boxes.AllTexts().find("この抽出はあとから元に戻せません"), std::string::npos) << boxes.AllTexts();
  }
  EXPECT_FALSE(Visible(w.Progress()));
  EXPECT_TRUE(Enabled(w.Get(kIdBtExec)));
  EXPECT_TRUE(tree.Exists("src/a.jpg"));
  EXPECT_TRUE(tree.Files("dest").empty());
  {
    BoxAnswerer boxes({IDYES});
    Click(w.Get(kIdBtExec));
    ASSERT_TRUE(ServeUntil([&] { return boxes.AllAnswered(); }));
    ASSERT_TRUE(w.WaitForRun());
  }
  EXPECT_EQ(tree.Files("dest"), std::vector<std::string>{"IMG000000.jpg"});
  EXPECT_EQ(tree.Read("Zelmor.journal"), "not a folder");
}

TEST(RunReport, SaysWhyFilesWereLeftAndThatNoFolderWasChecked) {
  test::TempTree tree;
  tree.File("src/a.txt");
  tree.Folder("dest");
  tree.File(kSettingsFileName, Ini(tree, "Partition=0\r\nswDate1=0\r\n"));
  Windows w(tree);
  Click(w.Get(kIdBtExec));
  ASSERT_TRUE(w.WaitForRun());
  ASSERT_TRUE(ServeUntil([&] { return w.form1->Report() != nullptr; }));
  // Asks for the report at each call rather than keeping it, so the same lambda reads the second
  // run's report further down.
  const auto text = [&](int id) { return Text(w.form1->Report()->Control(id)); };
  EXPECT_EQ(Text(w.form1->Report()->Handle()), "抽出結果");
  EXPECT_NE(text(kIdSummary).find("抽出の対象になったファイルはありませんでした。"), std::string::npos) << text(kIdSummary);
  // The single file has the extension txt, and the list in force is quoted in the reason.
  EXPECT_NE(text(kIdLeft).find("拡張子が「jpg;png」にないファイル: 1 件"), std::string::npos) << text(kIdLeft);
  Click(w.form1->Report()->Control(kIdBtClose));
  ASSERT_TRUE(ServeUntil([&] { return w.form1->Report() == nullptr; }));

  // No folder of the list has a check mark.
  ListCheck(w.Get(kIdLB1), 0, false);
  // The start is not refused without a checked folder: the run takes nothing and its report says
  // why.
  Click(w.Get(kIdBtExec));
  ASSERT_TRUE(w.WaitForRun());
  ASSERT_TRUE(ServeUntil([&] { return w.form1->Report() != nullptr; }));
  EXPECT_NE(text(kIdSummary).find("チェックの付いたフォルダがありません"), std::string::npos) << text(kIdSummary);
  // A run that takes nothing makes no numbered folder.
  EXPECT_TRUE(tree.Files("dest").empty());
  EXPECT_FALSE(tree.Exists("dest/000000"));
}

// 抽出の確認 before a run: キャンセル leaves everything as it was; 実行 makes exactly the run
// shown.
TEST(Preview, CancelRunsNothingAndRunMakesTheRunShown) {
  test::TempTree tree;
  tree.File("src/a.jpg");
  tree.File("src/b.jpg");
  tree.Folder("dest");
  tree.File(kSettingsFileName, Ini(tree, "Partition=0\r\nswDate1=0\r\nnInit=3\r\n"));
  Windows w(tree);
  // CB6 in the options panel turns the confirmation on; without it a run would start directly.
  Click(w.Get(kIdBtOption));
  Click(w.Get(kIdCB6));
  {
    BoxAnswerer answer({kIdBtCancel});
    Click(w.Get(kIdBtExec));
    ASSERT_TRUE(ServeUntil([&] { return answer.AllAnswered(); }));
    // Cancelled, there is no run to wait for; this serves the messages that are left until the
    // window is at rest.
    ASSERT_TRUE(w.WaitForRun());
    EXPECT_EQ(answer.seen[0].title, "抽出の確認");
    EXPECT_NE(answer.seen[0].text.find(tree.Path("dest")), std::string::npos) << answer.seen[0].text;
    EXPECT_NE(answer.seen[0].text.find("IMG000003.jpg"), std::string::npos) << answer.seen[0].text;
  }
  // The preview named IMG000003.jpg, yet no file was moved and the serial is still 3: showing the
  // plan uses nothing up.
  EXPECT_TRUE(tree.Files("dest").empty());
  EXPECT_EQ(Text(w.Get(kIdEdit6)), "3");
  // A modal window disables its owner, so the main window must have been enabled again.
  EXPECT_TRUE(Enabled(w.form1->Handle()));
  {
    BoxAnswerer answer({kIdBtRun});
    Click(w.Get(kIdBtExec));
    ASSERT_TRUE(ServeUntil([&] { return answer.AllAnswered(); }));
    // The answer counts as given when the click is posted, which is before the run begins, and
    // WaitForRun alone could then return too early. The serial going from 3 to 5 proves that the
    // run has been made.
    ASSERT_TRUE(ServeUntil([&] { return Text(w.Get(kIdEdit6)) == "5"; }));
    ASSERT_TRUE(w.WaitForRun());
  }
  EXPECT_EQ(tree.Files("dest"), (std::vector<std::string>{"IMG000003.jpg", "IMG000004.jpg"}));
  EXPECT_FALSE(tree.Exists("src/a.jpg"));
}

// A key pressed and let go as the keyboard gives it: WM_KEYDOWN and WM_KEYUP posted to
// the control with the focus (the active window itself when no control has it).
void PostKey(UINT key) {
  HWND target = ::GetFocus() != nullptr ? ::GetFocus() : ::GetActiveWindow();
  const UINT scan = ::MapVirtualKeyW(key, MAPVK_VK_TO_VSC);
  ::PostMessageW(target, WM_KEYDOWN, key, 1 | (scan << 16));
  ::PostMessageW(target, WM_KEYUP, key, 1 | (scan << 16) | (3U << 30));
}

// Presses `key` and serves the loop until the messages it caused have been handled.
void Press(UINT key) {
  PostKey(key);
  MSG msg;
  for (int idle = 0; idle < 3;) {
    if (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      idle = 0;
      if (ServeDialogKeys(msg)) continue;
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    } else {
      ++idle;
      ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
  }
}

int FocusedId() { return ::GetDlgCtrlID(::GetFocus()); }

// The controls that Tab stops on, in order, from the one after the focus round to the
// focus again.
std::vector<int> TabStops() {
  std::vector<int> stops;
  const HWND start = ::GetFocus();
  for (int i = 0; i < 80; ++i) {
    Press(VK_TAB);
    if (::GetFocus() == start) break;
    stops.push_back(FocusedId());
  }
  stops.push_back(FocusedId());
  return stops;
}

void TabTo(int id) {
  for (int i = 0; i < 80 && FocusedId() != id; ++i) Press(VK_TAB);
}

// Keys typed into a window that runs a loop of its own (抽出の確認 is modal), one at each
// tick of a timer once the window of `windowClass` is shown; the control that had the
// focus before each key is kept.
class KeysInto {
 public:
  KeysInto(const wchar_t* windowClass, std::vector<UINT> keys) : class_(windowClass), keys_(std::move(keys)) {
    current_ = this;
    timer_ = ::SetTimer(nullptr, 0, 30, Tick);
  }
  ~KeysInto() {
    ::KillTimer(nullptr, timer_);
    current_ = nullptr;
  }
  bool AllTyped() const { return focused.size() == keys_.size(); }
  std::vector<int> focused;
  bool stuck = false;

 private:
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    KeysInto* self = current_;
    if (self == nullptr) return;
    HWND active = ::GetActiveWindow();
    wchar_t cls[64] = {};
    ::GetClassNameW(active, cls, 64);
    if (active == nullptr || self->class_ != cls) return;
    if (self->AllTyped()) {
      // Still open long after the last key: the keys did not answer it. Closed, so that
      // the test fails instead of waiting for ever.
      if (++self->waited_ == 100) {
        self->stuck = true;
        ::PostMessageW(active, WM_CLOSE, 0, 0);
      }
      return;
    }
    self->focused.push_back(FocusedId());
    PostKey(self->keys_[self->focused.size() - 1]);
  }
  static inline KeysInto* current_ = nullptr;
  std::wstring class_;
  std::vector<UINT> keys_;
  UINT_PTR timer_ = 0;
  int waited_ = 0;
};

// Tab stops only where the user sees a control: the options panel's controls while it is
// open, 詳細設定 always; Space on 詳細設定 opens and closes the panel.
TEST(Keyboard, TabStopsOnTheControlsShownAndSpaceOpensThePanel) {
  test::TempTree tree;
  Windows w(tree);
  const std::vector<int> compact = TabStops();
  for (int id : compact) EXPECT_TRUE(Visible(w.Get(id))) << id;
  const auto has = [](const std::vector<int>& stops, int id) {
    return std::find(stops.begin(), stops.end(), id) != stops.end();
  };
  EXPECT_TRUE(has(compact, kIdBtOption));
  EXPECT_TRUE(has(compact, kIdBtExec));
  EXPECT_TRUE(has(compact, kIdEdit7));
  for (int id : {kIdCB6, kIdCB7, kIdBtUndoLast, kIdCB8, kIdCB9, kIdRB3, kIdComboBox1}) {
    EXPECT_FALSE(has(compact, id)) << id;
  }
  RECT before{}, after{};
  ::GetClientRect(w.form1->Handle(), &before);
  TabTo(kIdBtOption);
  ASSERT_EQ(FocusedId(), kIdBtOption);
  Press(VK_SPACE);
  ::GetClientRect(w.form1->Handle(), &after);
  EXPECT_GT(after.bottom, before.bottom);
  const std::vector<int> expanded = TabStops();
  for (int id : {kIdCB6, kIdCB7, kIdBtUndoLast, kIdCB8, kIdCB9, kIdRB3, kIdComboBox1, kIdBtOption}) {
    EXPECT_TRUE(has(expanded, id)) << id;
  }
  // Space on a check box of the panel sets it, now that it is shown.
  TabTo(kIdCB7);
  Press(VK_SPACE);
  EXPECT_TRUE(Checked(w.Get(kIdCB7)));
  TabTo(kIdBtOption);
  Press(VK_SPACE);
  EXPECT_FALSE(Visible(w.Get(kIdCB7)));
  EXPECT_FALSE(has(TabStops(), kIdCB7));
}

namespace {

// A control's rectangle in the client area of `form`, in its pixels.
RECT ClientRect(HWND form, HWND control) {
  RECT r{};
  ::GetWindowRect(control, &r);
  ::MapWindowPoints(nullptr, form, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

BOOL CALLBACK FindToolTips(HWND hwnd, LPARAM found) {
  auto* form = reinterpret_cast<HWND*>(found);
  wchar_t cls[64] = {};
  ::GetClassNameW(hwnd, cls, 64);
  if (std::wstring(cls) == TOOLTIPS_CLASSW && ::GetWindow(hwnd, GW_OWNER) == form[0]) {
    form[1] = hwnd;
    return FALSE;
  }
  return TRUE;
}

// The text the tool tip shows for `control`; empty when it has none.
std::string TipOf(HWND form, HWND control) {
  HWND found[2] = {form, nullptr};
  ::EnumThreadWindows(::GetCurrentThreadId(), FindToolTips, reinterpret_cast<LPARAM>(found));
  if (found[1] == nullptr) return {};
  std::wstring text(1024, L'\0');
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.hwnd = form;
  tool.uId = reinterpret_cast<UINT_PTR>(control);
  tool.lpszText = text.data();
  if (!::SendMessageW(found[1], TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&tool))) return {};
  tool.lpszText = text.data();
  ::SendMessageW(found[1], TTM_GETTEXTW, text.size(), reinterpret_cast<LPARAM>(&tool));
  return Utf8(std::wstring(text.c_str()));
}

struct Shown {
  std::string text;
  RECT rect;
};
BOOL CALLBACK CollectCaption(HWND child, LPARAM all) {
  if (::GetDlgCtrlID(child) == kIdLabel) {
    RECT r{};
    ::GetWindowRect(child, &r);
    ::MapWindowPoints(nullptr, ::GetParent(child), reinterpret_cast<POINT*>(&r), 2);
    reinterpret_cast<std::vector<Shown>*>(all)->push_back({Text(child), r});
  }
  return TRUE;
}

// Checks every control against the main window's description at the window's DPI: its
// class, caption, tool tip and entries, its left edge and width exactly, and its designed
// height within it (a field or a caption grows about its middle to a line of the face).
void ExpectAsDescribed(TForm1& form) {
  const UINT dpi = form.Dpi();
  HWND window = form.Handle();
  std::vector<Shown> captions;
  ::EnumChildWindows(window, CollectCaption, reinterpret_cast<LPARAM>(&captions));
  for (const ControlDescription& c : MainWindowControls()) {
    if (c.kind == ControlKind::Panel) continue;
    const DesignedRect& p = c.place;
    const auto placed = [&](const RECT& r) {
      const bool across = r.left == Scaled(p.x, dpi) && r.right - r.left == Scaled(p.w, dpi);
      if (c.kind == ControlKind::ChoiceList) return across && r.top == Scaled(p.y, dpi);
      if (c.kind == ControlKind::Field || c.kind == ControlKind::Caption) {
        return across && r.top <= Scaled(p.y, dpi) && r.bottom >= Scaled(p.y + p.h, dpi) &&
               std::abs((r.top + r.bottom) - (Scaled(p.y, dpi) + Scaled(p.y + p.h, dpi))) <= Scaled(3, dpi);
      }
      return across && r.top == Scaled(p.y, dpi) && r.bottom - r.top == Scaled(p.h, dpi);
    };
    if (c.kind == ControlKind::Caption) {
      const bool found = std::any_of(captions.begin(), captions.end(),
                                     [&](const Shown& s) { return s.text == c.caption && placed(s.rect); });
      EXPECT_TRUE(found) << c.name << " " << c.caption << " at " << dpi << " DPI";
      continue;
    }
    HWND control = ::GetDlgItem(window, ControlIdOf(c.name));
    ASSERT_NE(control, nullptr) << c.name;
    wchar_t cls[64] = {};
    ::GetClassNameW(control, cls, 64);
    const std::wstring expectedClass = c.kind == ControlKind::Field        ? L"edit"
                                       : c.kind == ControlKind::FolderList ? L"syslistview32"
                                       : c.kind == ControlKind::ChoiceList ? L"combobox"
                                                                           : L"button";
    EXPECT_EQ(::lstrcmpiW(cls, expectedClass.c_str()), 0) << c.name;
    if (c.kind != ControlKind::Field && c.kind != ControlKind::ChoiceList && c.kind != ControlKind::FolderList) {
      EXPECT_EQ(Text(control), c.caption) << c.name;
    }
    if (c.kind == ControlKind::ChoiceList) {
      std::vector<std::string> entries;
      const auto count = static_cast<int>(::SendMessageW(control, CB_GETCOUNT, 0, 0));
      for (int i = 0; i < count; ++i) {
        std::wstring entry(static_cast<std::size_t>(::SendMessageW(control, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0)) + 1, L'\0');
        ::SendMessageW(control, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(entry.data()));
        entries.push_back(Utf8(std::wstring(entry.c_str())));
      }
      EXPECT_EQ(entries, c.entries) << c.name;
    }
    if (c.name != "Edit2") {
      EXPECT_EQ(TipOf(window, control), c.tip) << c.name;
    }
    const RECT r = ClientRect(window, control);
    EXPECT_TRUE(placed(r)) << c.name << " at " << dpi << " DPI: " << r.left << "," << r.top << " " << r.right - r.left
                           << "x" << r.bottom - r.top;
    if (c.enabledBy == EnabledBy::Itself) {
      EXPECT_EQ(::IsWindowEnabled(control) != FALSE, c.enabled) << c.name;
    }
  }
}

}  // namespace

// Every control of the main window stands as the one description says, at 96 DPI and on
// a monitor of 144 DPI, and Tab goes through them in the order described.
TEST(MainWindow, EveryControlStandsAsTheDescriptionSays) {
  test::TempTree tree;
  Windows w(tree);
  ASSERT_EQ(w.form1->Dpi(), 96U);
  ExpectAsDescribed(*w.form1);
  // Moved to a monitor of 144 DPI.
  RECT frame{};
  ::GetWindowRect(w.form1->Handle(), &frame);
  ::SendMessageW(w.form1->Handle(), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&frame));
  ASSERT_EQ(w.form1->Dpi(), 144U);
  ExpectAsDescribed(*w.form1);

  // The keyboard order, the options panel open: every control that takes the focus and
  // is enabled; a group of radio buttons is one stop.
  Click(w.Get(kIdBtOption));
  ::SetFocus(w.Get(kIdBtExec));
  const auto stop = [](const ControlDescription& c) {
    if (c.kind != ControlKind::RadioButton) return c.name;
    for (const ControlDescription& other : MainWindowControls()) {
      if (other.kind == ControlKind::RadioButton && other.bound.number == c.bound.number) return "radio buttons from " + other.name;
    }
    return c.name;
  };
  const auto byId = [](int id) -> const ControlDescription& {
    for (const ControlDescription& c : MainWindowControls()) {
      if (ControlIdOf(c.name) == id) return c;
    }
    throw std::out_of_range("no control " + std::to_string(id));
  };
  std::vector<std::string> described;
  for (const ControlDescription& c : MainWindowControls()) {
    if (!c.TakesFocus() || !::IsWindowEnabled(w.Get(ControlIdOf(c.name)))) continue;
    if (described.empty() || described.back() != stop(c)) described.push_back(stop(c));
  }
  std::vector<int> tabbed = TabStops();
  tabbed.insert(tabbed.begin(), tabbed.back());  // from BtExec round to BtExec
  tabbed.pop_back();
  std::vector<std::string> stops;
  for (int id : tabbed) stops.push_back(stop(byId(id)));
  EXPECT_EQ(stops, described);
}

// A run from the keyboard alone: the panel opened and 実行前に確認する set by Space, 抽出開始
// pressed by Enter; in 抽出の確認 Tab goes through the list of operations and on to the
// buttons, Enter presses the focused one; Enter on 閉じる closes 抽出結果.
TEST(Keyboard, ARunIsConfirmedOrCancelledByTheFocusedButton) {
  test::TempTree tree;
  tree.File("src/a.jpg");
  tree.File("src/b.jpg");
  tree.Folder("dest");
  tree.File(kSettingsFileName, Ini(tree, "Partition=0\r\nswDate1=0\r\nnInit=3\r\n"));
  Windows w(tree);
  TabTo(kIdBtOption);
  Press(VK_SPACE);
  TabTo(kIdCB6);
  Press(VK_SPACE);
  ASSERT_TRUE(Checked(w.Get(kIdCB6)));
  {
    // The focus starts on 実行; Tab: the filter box, the list, キャンセル; Enter presses キャンセル.
    KeysInto keys(L"ZelmorPreview", {VK_TAB, VK_TAB, VK_TAB, VK_RETURN});
    TabTo(kIdBtExec);
    Press(VK_RETURN);
    ASSERT_TRUE(ServeUntil([&] { return keys.AllTyped(); }));
    ASSERT_TRUE(w.WaitForRun());
    EXPECT_EQ(keys.focused, (std::vector<int>{kIdBtRun, kIdFilter, kIdFiles, kIdBtCancel}));
    EXPECT_FALSE(keys.stuck);
  }
  EXPECT_TRUE(tree.Files("dest").empty());
  EXPECT_EQ(Text(w.Get(kIdEdit6)), "3");
  {
    // Round again to 実行: Enter on it runs.
    KeysInto keys(L"ZelmorPreview", {VK_TAB, VK_TAB, VK_TAB, VK_TAB, VK_RETURN});
    TabTo(kIdBtExec);
    Press(VK_RETURN);
    ASSERT_TRUE(ServeUntil([&] { return keys.AllTyped(); }));
    EXPECT_FALSE(keys.stuck);
    ASSERT_TRUE(ServeUntil([&] { return Text(w.Get(kIdEdit6)) == "5"; }));
    ASSERT_TRUE(w.WaitForRun());
    EXPECT_EQ(keys.focused, (std::vector<int>{kIdBtRun, kIdFilter, kIdFiles, kIdBtCancel, kIdBtRun}));
  }
  EXPECT_EQ(tree.Files("dest"), (std::vector<std::string>{"IMG000003.jpg", "IMG000004.jpg"}));
  // Every run ends with its report, its one line here.
  ASSERT_TRUE(ServeUntil([&] { return w.form1->Report() != nullptr; }));
  ASSERT_TRUE(ServeUntil([&] { return ::GetActiveWindow() == w.form1->Report()->Handle(); }));
  EXPECT_EQ(FocusedId(), kIdBtClose);
  Press(VK_RETURN);
  EXPECT_EQ(w.form1->Report(), nullptr);
}

// The entries of a list to pick from, and the one picked.
std::vector<std::string> ComboEntries(HWND combo) {
  std::vector<std::string> texts;
  const auto count = ::SendMessageW(combo, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    // The length leaves out the ending zero that CB_GETLBTEXT writes; that zero falls on the
    // string's own terminator.
    std::wstring text(static_cast<std::size_t>(::SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0)), L'\0');
    ::SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()));
    texts.push_back(Utf8(text));
  }
  return texts;
}
// The index of the picked entry, or -1 (CB_ERR) when none is picked.
LRESULT Picked(HWND combo) { return ::SendMessageW(combo, CB_GETCURSEL, 0, 0); }

TEST(MainWindow, TheOrderAndTheDateFoldersArePickedPreviewedAndKept) {
  test::TempTree tree;
  tree.File("src/a.jpg");
  tree.File("src/sub/b.jpg");
  tree.Folder("dest");
  tree.File(kSettingsFileName, Ini(tree, "Partition=0\r\nswDate1=0\r\n"));
  {
    Windows w(tree);
    HWND order = w.Get(kIdComboBox1);
    HWND layout = w.Get(kIdComboBox2);
    EXPECT_EQ(ComboEntries(order), (std::vector<std::string>{"検索順", "撮影順"}));
    EXPECT_EQ(ComboEntries(layout), (std::vector<std::string>{"番号フォルダ", "年/月", "年/月/日", "年-月-日"}));
    // The first entry of each list is the default. The indices are what the settings file stores,
    // so the order of the entries matters for files already written.
    EXPECT_EQ(Picked(order), 0);
    EXPECT_EQ(Picked(layout), 0);
    // In the options panel, wholly in view once it is open.
    RECT compact{}, expanded{};
    ::GetClientRect(w.form1->Handle(), &compact);
    Click(w.Get(kIdBtOption));
    ::GetClientRect(w.form1->Handle(), &expanded);
    for (HWND box : {order, layout}) {
      RECT at{};
      ::GetWindowRect(box, &at);
      ::MapWindowPoints(nullptr, w.form1->Handle(), reinterpret_cast<POINT*>(&at), 2);
      EXPECT_GE(at.top, compact.bottom);
      EXPECT_LE(at.top + 20, expanded.bottom);
      EXPECT_LE(at.right, expanded.right);
    }
    ::SendMessageW(order, CB_SETCURSEL, 1, 0);
    ::SendMessageW(layout, CB_SETCURSEL, 3, 0);
    // CB_SETCURSEL sends no selection notice to the parent, so the two picks above count only if
    // the window reads the lists itself when the run starts.
    Click(w.Get(kIdCB6));
    BoxAnswerer answer({kIdBtRun});
    Click(w.Get(kIdBtExec));
    ASSERT_TRUE(ServeUntil([&] { return answer.AllAnswered(); }));
    ASSERT_TRUE(w.WaitForRun());
    EXPECT_NE(answer.seen[0].text.find("連番の順序: 撮影順"), std::string::npos) << answer.seen[0].text;
    EXPECT_NE(answer.seen[0].text.find("フォルダ分け: 年-月-日"), std::string::npos) << answer.seen[0].text;
    // Both files were made today: one folder of today's date holds them.
    const std::vector<std::string> placed = tree.Files("dest");
    ASSERT_EQ(placed.size(), 2u);
    for (std::size_t i = 0; i < placed.size(); ++i) {
      const std::string& path = placed[i];
      // A date such as 2024-05-01 has 10 characters, then a separator, then IMG000000.jpg with 13:
      // 24 in all.
      ASSERT_EQ(path.size(), 10u + 1u + 13u) << path;
      EXPECT_TRUE(path[4] == '-' && path[7] == '-') << path;
      EXPECT_EQ(path.substr(0, 10), placed[0].substr(0, 10));
      // The settings give no first serial, so it starts at 0.
      EXPECT_EQ(path.substr(11), "IMG00000" + std::to_string(i) + ".jpg");
    }
    w.End();
  }
  // Searched as one string, which also fixes the order of these lines in the file.
  EXPECT_NE(SettingsText(tree).find("ExtMode=0\r\nConfirmRun=1\r\nSerialOrder=1\r\nFolderLayout=3\r\n"), std::string::npos)
      << SettingsText(tree);
  // A second window on the same folder shows that the stored values are read back, not merely
  // written.
  Windows again(tree);
  EXPECT_EQ(Picked(again.Get(kIdComboBox1)), 1);
  EXPECT_EQ(Picked(again.Get(kIdComboBox2)), 3);
}

TEST(MainWindow, TheCompanionsBoxIsPreviewedRunAndKept) {
  test::TempTree tree;
  // One photo in the extension list, JPG, which matches jpg in spite of its case, and two files of
  // the same name whose extensions are not in it.
  for (const char* f : {"src/IMG_1.CR2", "src/IMG_1.JPG", "src/IMG_1.xmp"}) tree.File(f);
  tree.Folder("dest");
  tree.File(kSettingsFileName, Ini(tree, "Partition=0\r\nswDate1=0\r\n"));
  {
    Windows w(tree);
    HWND box = w.Get(kIdCB8);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(Text(box), "RAW・付属ファイルも一緒に");
    EXPECT_EQ(::SendMessageW(box, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    // The left column of the row below the lists, in view once the panel is open.
    RECT compact{}, expanded{}, at{}, list{};
    ::GetClientRect(w.form1->Handle(), &compact);
    Click(w.Get(kIdBtOption));
    ::GetClientRect(w.form1->Handle(), &expanded);
    ::GetWindowRect(box, &at);
    ::MapWindowPoints(nullptr, w.form1->Handle(), reinterpret_cast<POINT*>(&at), 2);
    ::GetWindowRect(w.Get(kIdComboBox1), &list);
    ::MapWindowPoints(nullptr, w.form1->Handle(), reinterpret_cast<POINT*>(&list), 2);
    EXPECT_GE(at.top, compact.bottom);
    EXPECT_GT(at.top, list.top);
    EXPECT_LE(at.bottom, expanded.bottom);
    // Left of the middle of the client area, which leaves the other half of the row free.
    EXPECT_LT(at.right, (expanded.left + expanded.right) / 2);
    Click(box);
    Click(w.Get(kIdCB6));
    BoxAnswerer answer({kIdBtRun});
    Click(w.Get(kIdBtExec));
    ASSERT_TRUE(ServeUntil([&] { return answer.AllAnswered(); }));
    ASSERT_TRUE(w.WaitForRun());
    EXPECT_NE(answer.seen[0].text.find("RAW・付属ファイルも一緒に"), std::string::npos) << answer.seen[0].text;
    // The CR2 and xmp files are counted as companions, apart from the photo they go with.
    EXPECT_NE(answer.seen[0].text.find("RAW・付属ファイル 2 件"), std::string::npos) << answer.seen[0].text;
    // All three share serial 0, so they still belong together afterwards, and each keeps its
    // extension as it was written.
    EXPECT_EQ(tree.Files("dest"), (std::vector<std::string>{"IMG000000.CR2", "IMG000000.JPG", "IMG000000.xmp"}));
    w.End();
  }
  // Found directly after ConfirmRun: the order and layout lines that another test finds there are
  // not written while those lists are at their defaults.
  EXPECT_NE(SettingsText(tree).find("ExtMode=0\r\nConfirmRun=1\r\nKeepCompanions=1\r\n"), std::string::npos)
      << SettingsText(tree);
  Windows again(tree);
  EXPECT_EQ(::SendMessageW(again.Get(kIdCB8), BM_GETCHECK, 0, 0), BST_CHECKED);
}

TEST(MainWindow, PhotosTheDestinationHoldsAreLeftAndListed) {
  test::TempTree tree;
  tree.File("src/a.jpg", "photo A");
  tree.File("src/b.jpg", "photo B");
  tree.File("dest/000003/old.jpg", "photo A");
  tree.File(kSettingsFileName, Ini(tree, "Partition=0\r\nswDate1=0\r\n"));
  {
    Windows w(tree);
    HWND box = w.Get(kIdCB9);
    EXPECT_EQ(Text(box), "抽出先と同じ写真は除く");
    EXPECT_FALSE(Checked(box));
    // The right column of the row below the lists, wholly in view once the panel is open.
    RECT compact{}, expanded{}, at{}, lists{};
    ::GetClientRect(w.form1->Handle(), &compact);
    Click(w.Get(kIdBtOption));
    ::GetClientRect(w.form1->Handle(), &expanded);
    ::GetWindowRect(box, &at);
    ::MapWindowPoints(nullptr, w.form1->Handle(), reinterpret_cast<POINT*>(&at), 2);
    ::GetWindowRect(w.Get(kIdComboBox2), &lists);
    ::MapWindowPoints(nullptr, w.form1->Handle(), reinterpret_cast<POINT*>(&lists), 2);
    EXPECT_GE(at.top, compact.bottom);
    EXPECT_GE(at.top, lists.top + 20);
    EXPECT_LE(at.bottom, expanded.bottom);
    EXPECT_LE(at.right, expanded.right);
    EXPECT_GT(at.left, expanded.right / 2 - 20);
    Click(box);
    EXPECT_TRUE(Checked(box));
    Click(w.Get(kIdBtExec));
    ASSERT_TRUE(w.WaitForRun());
    EXPECT_EQ(tree.Files("dest"), (std::vector<std::string>{"000003/old.jpg", "IMG000000.jpg"}));
    EXPECT_EQ(tree.Read("src/a.jpg"), "photo A");
    ASSERT_TRUE(ServeUntil([&] { return w.form1->Report() != nullptr; }));
    const auto text = [&](int id) { return Text(w.form1->Report()->Control(id)); };
    // The list of files, filtered to those the destination holds, shows it and its twin.
    FileListControl* files = w.form1->Report()->Files();
    ASSERT_NE(files, nullptr);
    HWND filter = w.form1->Report()->Control(kIdFilter);
    ::SendMessageW(filter, CB_SETCURSEL, static_cast<WPARAM>(FileFilter::AlreadyThere), 0);
    ::SendMessageW(w.form1->Report()->Handle(), WM_COMMAND, MAKEWPARAM(kIdFilter, CBN_SELCHANGE),
                   reinterpret_cast<LPARAM>(filter));
    ASSERT_EQ(ListView_GetItemCount(files->View()), 1);
    EXPECT_EQ(ItemText(files->View(), 0, static_cast<int>(FileColumn::Source)), tree.Path("src/a.jpg"));
    EXPECT_EQ(ItemText(files->View(), 0, static_cast<int>(FileColumn::Destination)), tree.Path("dest/000003/old.jpg"));
    EXPECT_NE(text(kIdSummary).find("1 件は抽出先に既に同じファイルがあるため"), std::string::npos) << text(kIdSummary);
    w.End();
  }
  EXPECT_NE(SettingsText(tree).find("ExtMode=0\r\nSkipIdentical=1\r\n"), std::string::npos) << SettingsText(tree);
  Windows again(tree);
  EXPECT_TRUE(Checked(again.Get(kIdCB9)));
}

TEST(Report, FilesThatCouldNotBeComparedAreListed) {
  test::TempTree tree;
  tree.File("src/a.jpg", "photo A");
  tree.File("dest/000003/old.jpg", "photo B");
  tree.File(kSettingsFileName, Ini(tree, "Partition=0\r\nswDate1=0\r\nSkipIdentical=1\r\n"));
  test::UnreadableFileSystem fs;
  fs.unreadable = {"old.jpg"};
  fs.error = EIO;
  Windows w(tree, &fs);
  Click(w.Get(kIdBtExec));
  ASSERT_TRUE(w.WaitForRun());
  EXPECT_EQ(tree.Read("dest/IMG000000.jpg"), "photo A");
  ASSERT_TRUE(ServeUntil([&] { return w.form1->Report() != nullptr; }));
  const auto text = [&](int id) { return Text(w.form1->Report()->Control(id)); };
  EXPECT_EQ(text(kIdNotCompared), tree.Path("dest/000003/old.jpg") + "\t入出力エラーが起きました");
  EXPECT_NE(text(kIdSummary).find("読めないファイルが 1 件あり"), std::string::npos) << text(kIdSummary);
  w.End();
}

TEST(Undo, TheNewestRunGoesBackAfterTheQuestion) {
  test::TempTree tree;
  tree.File("src/a.jpg");
  tree.File("src/sub/b.jpg");
  tree.Folder("dest");
  tree.File(kSettingsFileName, Ini(tree, "Partition=0\r\nswDate1=0\r\nnInit=1\r\n"));
  Windows w(tree);
  Click(w.Get(kIdBtExec));
  ASSERT_TRUE(w.WaitForRun());
  ASSERT_EQ(tree.Files("dest").size(), 2U);
  Click(w.Get(kIdBtOption));
  {
    // いいえ: nothing changes.
    BoxAnswerer boxes({IDNO});
    Click(w.Get(kIdBtUndoLast));
    ASSERT_TRUE(ServeUntil([&] { return boxes.AllAnswered(); }));
    EXPECT_NE(boxes.AllTexts().find("元に戻しますか"), std::string::npos) << boxes.AllTexts();
  }
  EXPECT_EQ(tree.Files("dest").size(), 2U);
  {
    // Two boxes follow each other here: the question, then the result. The second is looked at for
    // the count.
    BoxAnswerer boxes({IDYES, IDOK});
    Click(w.Get(kIdBtUndoLast));
    ASSERT_TRUE(ServeUntil([&] { return boxes.AllAnswered(); }));
    EXPECT_NE(boxes.seen[1].text.find("元の場所へ戻したファイル: 2 件"), std::string::npos) << boxes.AllTexts();
  }
  // The content is the original path, so this shows that each file went back to its own place, the
  // subfolder included.
  EXPECT_EQ(tree.Read("src/a.jpg"), "src/a.jpg");
  EXPECT_EQ(tree.Read("src/sub/b.jpg"), "src/sub/b.jpg");
  EXPECT_TRUE(tree.Files("dest").empty());
  {
    // The one run is undone already, so a single box with OK appears and no question is asked.
    BoxAnswerer boxes({IDOK});
    Click(w.Get(kIdBtUndoLast));
    ASSERT_TRUE(ServeUntil([&] { return boxes.AllAnswered(); }));
  }
}

// Moves of the named file fail as on a full disk.
class FullDiskFileSystem final : public test::ForwardingFileSystem {
 public:
  int Move(fs::Dir from, const std::string& name, fs::Dir toBase, const std::string& toPath) override {
    // Fails before anything is forwarded, so the file stays untouched at its source. The error is
    // returned as an errno value.
    if (name == failing) return ENOSPC;
    return ForwardingFileSystem::Move(from, name, toBase, toPath);
  }
  std::string failing;
};

TEST(Undo, TheReportListsWhatFailedAndUndoesItsRun) {
  test::TempTree tree;
  tree.File("src/a.jpg");
  tree.File("src/b.jpg");
  tree.Folder("dest");
  tree.File(kSettingsFileName, Ini(tree, "Partition=0\r\nswDate1=0\r\nnInit=1\r\n"));
  FullDiskFileSystem full;
  // Set before the window starts a run, as the moves read it without a lock.
  full.failing = "b.jpg";
  Windows w(tree, &full);
  Click(w.Get(kIdBtExec));
  ASSERT_TRUE(w.WaitForRun());
  ASSERT_TRUE(ServeUntil([&] { return w.form1->Report() != nullptr; }));
  const std::string failures = Text(w.form1->Report()->Control(kIdFailures));
  EXPECT_NE(failures.find("b.jpg"), std::string::npos) << failures;
  EXPECT_NE(Text(w.form1->Report()->Control(kIdSummary)).find("1 件は扱えませんでした。"), std::string::npos);
  // A failed move must leave the source file; a.jpg was still moved, so there is something to
  // undo.
  EXPECT_TRUE(tree.Exists("src/b.jpg"));
  HWND undo = w.form1->Report()->Control(kIdBtUndo);
  ASSERT_TRUE(Enabled(undo));
  BoxAnswerer boxes({IDYES, IDOK});
  Click(undo);
  ASSERT_TRUE(ServeUntil([&] { return boxes.AllAnswered(); }));
  EXPECT_TRUE(tree.Exists("src/a.jpg"));
  EXPECT_TRUE(tree.Files("dest").empty());
  // The report stays open after its undo, with the button disabled so that the same run cannot be
  // undone twice.
  EXPECT_FALSE(Enabled(undo));
}

// Every move is refused, however the walk asks for one, and the run goes on to the next file.
class AllMovesFail final : public test::ForwardingFileSystem {
 public:
  int Move(fs::Dir, const std::string&, fs::Dir, const std::string&) override { return EACCES; }
  int Rename(fs::Dir, const std::string&, fs::Dir, const std::string&) override { return EACCES; }
};

// The columns of the failure list line up: the operation of every line starts at one
// place, however long the path before it.
TEST(RunReport, TheColumnsOfTheFailureListLineUp) {
  test::TempTree tree;
  tree.File("src/a.jpg");
  tree.File("src/a-much-longer-name-of-a-photo.jpg");
  tree.Folder("dest");
  tree.File(kSettingsFileName, Ini(tree, "Partition=0\r\nswDate1=0\r\nnInit=1\r\n"));
  AllMovesFail full;
  Windows w(tree, &full);
  Click(w.Get(kIdBtExec));
  ASSERT_TRUE(w.WaitForRun());
  ASSERT_TRUE(ServeUntil([&] { return w.form1->Report() != nullptr; }));
  HWND list = w.form1->Report()->Control(kIdFailures);
  const std::wstring text = Wide(Text(list));
  std::vector<int> starts;
  for (std::size_t line = 0, at = 0; line < 2; ++line) {
    const std::size_t tab = text.find(L'\t', at);
    ASSERT_NE(tab, std::wstring::npos) << line;
    const LRESULT pos = ::SendMessageW(list, EM_POSFROMCHAR, tab + 1, 0);
    starts.push_back(static_cast<short>(LOWORD(pos)));
    at = text.find(L'\n', tab);
    if (line == 0) {
      ASSERT_NE(at, std::wstring::npos);
    }
  }
  EXPECT_EQ(starts[0], starts[1]);
}

// 抽出結果 with failures: the focus starts on 閉じる, Tab goes into the list of failures and
// out of it again, and Enter on 閉じる closes the window.
TEST(Keyboard, TabLeavesTheFailureListAndEnterCloses) {
  test::TempTree tree;
  tree.File("src/a.jpg");
  tree.File("src/b.jpg");
  tree.Folder("dest");
  tree.File(kSettingsFileName, Ini(tree, "Partition=0\r\nswDate1=0\r\nnInit=1\r\n"));
  FullDiskFileSystem full;
  full.failing = "b.jpg";
  Windows w(tree, &full);
  Click(w.Get(kIdBtExec));
  ASSERT_TRUE(w.WaitForRun());
  ASSERT_TRUE(ServeUntil([&] { return w.form1->Report() != nullptr; }));
  ASSERT_TRUE(ServeUntil([&] { return ::GetActiveWindow() == w.form1->Report()->Handle(); }));
  EXPECT_EQ(FocusedId(), kIdBtClose);
  const std::vector<int> stops = TabStops();
  EXPECT_NE(std::find(stops.begin(), stops.end(), kIdFailures), stops.end());
  EXPECT_NE(std::find(stops.begin(), stops.end(), kIdBtUndo), stops.end());
  EXPECT_EQ(stops.back(), kIdBtClose);  // round and back: Tab left the list
  Press(VK_RETURN);
  EXPECT_EQ(w.form1->Report(), nullptr);
  EXPECT_TRUE(tree.Exists("src/b.jpg"));
}

// zelmor.exe itself, started with "-h" beside a Zelmor.ini from another folder: the run
// takes the destination and folder of that file, and 終了 stores the next serial there.
TEST(Program, WithTheSwitchKeepsItsSettingsBesideTheProgram) {
  test::TempTree tree;
  tree.File("src/a.jpg");
  tree.File("src/b.jpg");
  tree.Folder("dest");
  tree.Folder("bin");
  tree.Folder("elsewhere");
  // The program is copied into the tree, so that the folder it lies in belongs to this test and
  // holds its settings file.
  ASSERT_TRUE(::CopyFileW(Wide(ZELMOR_PATH).c_str(), Wide(tree.Path("bin/zelmor.exe")).c_str(), FALSE));
  tree.File("bin/" + std::string(kSettingsFileName), Ini(tree, "Partition=0\r\nswDate1=0\r\nnInit=5\r\n"));
  // The working folder differs from the program's own, so the test can tell which of the two the
  // switch refers to.
  test::Process program({tree.Path("bin/zelmor.exe"), "-h"}, tree.Path("elsewhere"));
  // Its main window, once it is shown.
  HWND main = nullptr;
  ASSERT_TRUE(ServeUntil([&] {
    // Cleared at each attempt, as the condition is asked again until the new process has shown its
    // window.
    main = nullptr;
    for (HWND h = ::FindWindowExW(nullptr, nullptr, L"ZelmorMain", nullptr); h != nullptr;
         h = ::FindWindowExW(nullptr, h, L"ZelmorMain", nullptr)) {
      DWORD pid = 0;
      ::GetWindowThreadProcessId(h, &pid);
      // Another copy of the program may be running on the desktop; the process id picks out the
      // one started here.
      if (pid == static_cast<DWORD>(program.pid()) && ::IsWindowVisible(h)) main = h;
    }
    return main != nullptr;
  }));
  HWND edit6 = ::GetDlgItem(main, kIdEdit6);
  EXPECT_EQ(Text(edit6), "5");
  ::SendMessageW(::GetDlgItem(main, kIdBtExec), BM_CLICK, 0, 0);
  // Two files from serial 5 on: the field shows 7 when the run is over. Polling the text works
  // across processes because Text sends WM_GETTEXT itself.
  ASSERT_TRUE(ServeUntil([&] { return Text(edit6) == "7"; }));
  ::SendMessageW(::GetDlgItem(main, kIdBtEnd), BM_CLICK, 0, 0);
  // The process has ended before its files are read, so nothing is still being written.
  EXPECT_EQ(program.Wait().exitCode, 0);
  EXPECT_EQ(tree.Files("dest"), (std::vector<std::string>{"IMG000005.jpg", "IMG000006.jpg"}));
  EXPECT_NE(tree.Read("bin/Zelmor.ini").find("nInit=7\r\n"), std::string::npos) << tree.Read("bin/Zelmor.ini");
  // No settings file appeared in the working folder.
  EXPECT_FALSE(tree.Exists("elsewhere/Zelmor.ini"));
}

// --version needs no window: the version and the license go to the output the program was
// given, in lines that end as a Windows program's do.
TEST(Program, PrintsItsVersionAndLicenseWithoutAWindow) {
  test::TempTree tree;
  tree.Folder("elsewhere");
  // -h is given too, to show that --version still prints and ends.
  const auto r = test::RunProcess({ZELMOR_PATH, "-h", "--version"}, tree.Path("elsewhere"));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, std::string("zelmor ") + kZelmorVersion +
                       "\r\n"
                       "Copyright (C) 2026 the Zelmor developers\r\n"
                       "License GPL-3.0-or-later: GNU GPL version 3 or later "
                       "<https://www.gnu.org/licenses/gpl-3.0.html>.\r\n"
                       "This is free software: you are free to change and redistribute it.\r\n"
                       "There is NO WARRANTY, to the extent permitted by law.\r\n");
  // Printing the version creates no settings file.
  EXPECT_TRUE(tree.Files("elsewhere").empty());
}

// A plan of `files` files under C:\\photos: every tenth left for its extension, every
// hundredth already in the destination, the rest moved, dated by a capture date that runs
// backwards as the names run forwards (a second each).
std::shared_ptr<FileList> PlanOf(int files) {
  std::vector<FileRow> rows(static_cast<std::size_t>(files));
  for (int i = 0; i < files; ++i) {
    FileRow& row = rows[static_cast<std::size_t>(i)];
    char name[64];
    std::snprintf(name, sizeof name, "C:\\photos\\%03d\\IMG_%06d.%s", i / 1000, i, i % 10 == 9 ? "txt" : "JPG");
    row.path = name;
    if (i % 10 == 9) {
      row.fate = FileFate::Left;
      row.why = LeftWhy::Extension;
      continue;
    }
    if (i % 100 == 50) {
      row.fate = FileFate::AlreadyThere;
      row.to = "C:\\library\\old\\" + std::to_string(i) + ".JPG";
    } else {
      std::snprintf(name, sizeof name, "C:\\library\\%06d\\IMG%06d.JPG", i / 100, i);
      row.to = name;
    }
    row.dated = true;
    row.date.origin = DateOrigin::Capture;
    const int seconds = files - i;
    row.date.captured = WallClock{2020, 1, 1 + seconds / 86400, seconds / 3600 % 24, seconds / 60 % 60, seconds % 60};
  }
  return std::make_shared<FileList>(std::move(rows), Settings{}, FileListTense::Planned);
}

// A click on the header of column `column` of a list view, as the view tells its window.
void ClickHeader(HWND list, FileColumn column) {
  NMLISTVIEW click{};
  click.hdr.hwndFrom = list;
  click.hdr.idFrom = static_cast<UINT_PTR>(::GetDlgCtrlID(list));
  click.hdr.code = LVN_COLUMNCLICK;
  click.iItem = -1;
  click.iSubItem = static_cast<int>(column);
  ::SendMessageW(::GetParent(list), WM_NOTIFY, click.hdr.idFrom, reinterpret_cast<LPARAM>(&click));
}

TEST(FileList, ThePlanOfAHundredThousandFilesOpensScrollsFiltersAndSorts) {
  constexpr int kFiles = 100000;
  int pressed = 0;
  TextWindow window(L"ZelmorPreview", "抽出の確認", nullptr, 820,
                    {{"件数", "counts", kIdCounts}, {"ファイル", {}, kIdFiles, false, kFileRowsInView, PlanOf(kFiles)}},
                    {{"キャンセル", kIdBtCancel}, {"実行", kIdBtRun}}, [&](int id) { pressed = id; });
  ::ShowWindow(window.Handle(), SW_SHOW);
  ::UpdateWindow(window.Handle());
  HWND list = window.Control(kIdFiles);
  ASSERT_EQ(list, window.Files()->View());
  EXPECT_EQ(ListView_GetItemCount(list), kFiles);
  EXPECT_EQ(Text(window.Control(kIdShown)), "100,000 件中 100,000 件を表示");
  // Room for about twenty rows, on a screen with room for them.
  RECT work{};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  RECT item{};
  ListView_GetItemRect(list, 0, &item, LVIR_BOUNDS);
  const int rowHeight = item.bottom - item.top;
  if (work.bottom - work.top >= rowHeight * 20 + 400) {
    EXPECT_GE(ListView_GetCountPerPage(list), 18);
  }
  EXPECT_EQ(ItemText(list, 0, static_cast<int>(FileColumn::Source)), "C:\\photos\\000\\IMG_000000.JPG");
  // Scrolled to the end: every row is there, in order.
  ListView_EnsureVisible(list, kFiles - 1, FALSE);
  for (MSG msg; ::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);) ::DispatchMessageW(&msg);
  EXPECT_GE(ListView_GetTopIndex(list) + ListView_GetCountPerPage(list), kFiles - 1);
  EXPECT_EQ(ItemText(list, kFiles - 1, static_cast<int>(FileColumn::Source)), "C:\\photos\\099\\IMG_099999.txt");
  EXPECT_EQ(ItemText(list, kFiles - 1, static_cast<int>(FileColumn::Outcome)), "残す（対象外の拡張子）");

  // The filter: the files left, then those the destination holds, then those moved.
  HWND filter = window.Control(kIdFilter);
  const auto pick = [&](FileFilter f) {
    ::SendMessageW(filter, CB_SETCURSEL, static_cast<WPARAM>(f), 0);
    ::SendMessageW(window.Handle(), WM_COMMAND, MAKEWPARAM(kIdFilter, CBN_SELCHANGE), reinterpret_cast<LPARAM>(filter));
  };
  pick(FileFilter::Left);
  EXPECT_EQ(ListView_GetItemCount(list), kFiles / 10 + kFiles / 100);
  EXPECT_EQ(Text(window.Control(kIdShown)), "100,000 件中 11,000 件を表示");
  pick(FileFilter::AlreadyThere);
  EXPECT_EQ(ListView_GetItemCount(list), kFiles / 100);
  EXPECT_EQ(ItemText(list, 0, static_cast<int>(FileColumn::Destination)), "C:\\library\\old\\50.JPG");
  pick(FileFilter::Taken);
  EXPECT_EQ(ListView_GetItemCount(list), kFiles - kFiles / 10 - kFiles / 100);

  // A click on the date's header sorts by date, the oldest first; again: the newest.
  ClickHeader(list, FileColumn::Date);
  EXPECT_EQ(ItemText(list, 0, static_cast<int>(FileColumn::Source)), "C:\\photos\\099\\IMG_099998.JPG");
  EXPECT_EQ(ItemText(list, 0, static_cast<int>(FileColumn::Date)), "2020/01/01 00:00:02");
  ClickHeader(list, FileColumn::Date);
  EXPECT_EQ(ItemText(list, 0, static_cast<int>(FileColumn::Source)), "C:\\photos\\000\\IMG_000000.JPG");
  EXPECT_EQ(ItemText(list, 0, static_cast<int>(FileColumn::Date)), "2020/01/02 03:46:40");
  EXPECT_EQ(pressed, 0);
}

// The window goes as it goes with its owner, its views before the list that fills them:
// the pictures stay the list's own until the list goes, and are freed by it once.
TEST(FileList, ThePicturesOutliveTheViewAndGoWithTheList) {
  auto window = std::make_unique<TextWindow>(
      L"ZelmorPreview", "抽出の確認", nullptr, 820,
      std::vector<TextWindow::Section>{{"ファイル", {}, kIdFiles, false, kFileRowsInView, PlanOf(10)}},
      std::vector<TextWindow::Button>{{"キャンセル", kIdBtCancel}}, [](int) {});
  HIMAGELIST pictures = ListView_GetImageList(window->Control(kIdFiles), LVSIL_SMALL);
  ASSERT_NE(pictures, nullptr);
  int width = 0;
  int height = 0;
  ASSERT_TRUE(ImageList_GetIconSize(pictures, &width, &height));
  ::DestroyWindow(window->Handle());
  EXPECT_TRUE(ImageList_GetIconSize(pictures, &width, &height));
  EXPECT_GT(width, 0);
  window.reset();
}

TEST(FileList, APhotoShowsItsPreviewAndADamagedFileNone) {
  if (!CaptureDatesBuilt()) GTEST_SKIP() << "built without a reader of previews";
  test::TempTree tree;
  const std::string photo = test::PhotoBytes("exif-org/canon-ixus.jpg");
  tree.File("dest/IMG000000.jpg", photo);
  // Its Exif block cut short: what a reader makes of it costs this picture alone.
  tree.File("src/damaged.jpg", photo.substr(0, 3000));
  tree.File("src/plain.jpg", test::PhotoBytes("other/no_exif.jpg"));
  std::vector<FileRow> rows(3);
  rows[0].path = tree.Path("src/a.jpg");
  rows[0].to = tree.Path("dest/IMG000000.jpg");
  rows[1].path = tree.Path("src/damaged.jpg");
  rows[1].fate = FileFate::Failed;
  rows[1].action = "move";
  rows[1].error = EACCES;
  rows[2].path = tree.Path("src/plain.jpg");
  rows[2].fate = FileFate::Left;
  rows[2].why = LeftWhy::BeforeRange;
  TextWindow window(L"ZelmorReport", "抽出結果", nullptr, 420,
                    {{{}, "line", kIdSummary},
                     {"ファイル", {}, kIdFiles, false, kFileRowsInView,
                      std::make_shared<FileList>(std::move(rows), Settings{}, FileListTense::Done)}},
                    {{"閉じる", kIdBtClose}}, [](int) {});
  ::ShowWindow(window.Handle(), SW_SHOW);
  ::UpdateWindow(window.Handle());
  FileListControl& files = *window.Files();
  // Drawn rows ask for their pictures; the moved photo is read in its new place.
  ASSERT_TRUE(ServeUntil([&] { return files.HasPicture(0) && files.HasNoPicture(1) && files.HasNoPicture(2); }));
  LVITEMW item{};
  item.mask = LVIF_IMAGE;
  item.iItem = 0;
  ASSERT_TRUE(ListView_GetItem(files.View(), &item));
  EXPECT_GE(item.iImage, 0);
  item.iItem = 1;
  ASSERT_TRUE(ListView_GetItem(files.View(), &item));
  EXPECT_EQ(item.iImage, I_IMAGENONE);
}

}  // namespace

// A main of its own, because COM and the common controls have to be ready before a test builds a
// window: the apartment-threaded mode is the one that shell dialogs need, and creating a list view
// fails while its class is not registered.
int main(int argc, char** argv) {
  ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES | ICC_STANDARD_CLASSES};
  ::InitCommonControlsEx(&controls);
  ::testing::InitGoogleTest(&argc, argv);
  // The result is the exit code, non-zero when a test has failed.
  return RUN_ALL_TESTS();
}
