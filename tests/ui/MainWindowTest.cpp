#include <QApplication>
#include <QCheckBox>
#include <QRegularExpression>
#include <QComboBox>
#include <QGroupBox>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTextCursor>
#include <QTextBlock>
#include <QTimer>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>

#include "ZelmorVersion.h"
#include "engine/Settings.h"
#include "engine/journal/CutRuns.h"
#include "engine/journal/Journal.h"
#include "settings/UserFolders.h"
#include "model/MainWindowControls.h"
#include "settings/FormValues.h"
#include "settings/SettingsFile.h"
#include "engine/CaptureDate.h"
#include "support/ForwardingFileSystem.h"
#include "support/UnreadableFileSystem.h"
#include "support/Photos.h"
#include "support/TempTree.h"
#include "ui/TForm1.h"
#include "ui/PreviewDialog.h"
#include "ui/StandardTexts.h"
#include "ui/TForm2.h"

using namespace zelmor;

namespace {

// Moves that wait while `hold` is set, so that a test can act during a run. A move within
// one file system is the rename the journal asks for, so both wait.
class HeldFileSystem final : public test::ForwardingFileSystem {
 public:
  int Move(fs::Dir from, const std::string& name, fs::Dir toBase, const std::string& toPath) override {
    Wait();
    return ForwardingFileSystem::Move(from, name, toBase, toPath);
  }
  int Rename(fs::Dir from, const std::string& name, fs::Dir toBase, const std::string& toPath) override {
    Wait();
    return ForwardingFileSystem::Rename(from, name, toBase, toPath);
  }
  void Wait() {
    moving = true;
    while (hold.load() && !(stopRequested && stopRequested())) usleep(1000);
  }
  std::atomic<bool> hold{false};
  std::atomic<bool> moving{false};
  // Whether the window's run control has been asked to stop; set before the run starts.
  std::function<bool()> stopRequested;
};

// Moves of the named file fail as on a full disk, whether the journal asks for a move or
// for the rename of a move within one file system.
class FullDiskFileSystem final : public test::ForwardingFileSystem {
 public:
  int Move(fs::Dir from, const std::string& name, fs::Dir toBase, const std::string& toPath) override {
    if (name == failing) return ENOSPC;
    return ForwardingFileSystem::Move(from, name, toBase, toPath);
  }
  int Rename(fs::Dir from, const std::string& name, fs::Dir toBase, const std::string& toPath) override {
    if (name == failing) return ENOSPC;
    return ForwardingFileSystem::Rename(from, name, toBase, toPath);
  }
  std::string failing;
};

// Every move is refused, however the walk asks for one, and the run goes on to the next file.
class AllMovesFail final : public test::ForwardingFileSystem {
 public:
  int Move(fs::Dir, const std::string&, fs::Dir, const std::string&) override { return EACCES; }
  int Rename(fs::Dir, const std::string&, fs::Dir, const std::string&) override { return EACCES; }
};

// Both windows, built in a folder of their own so that Zelmor.ini is read from and saved
// there.
struct Windows {
  // The working folder is changed before TForm1 is built, because that is where it looks for its
  // settings unless it is given a folder. The tree must be declared before this object: it is then
  // destroyed after it, when the working folder has already been put back.
  explicit Windows(test::TempTree& tree, fs::FileSystem* fs = nullptr, const std::string& settingsFolder = {}) {
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd) != nullptr) oldDir = cwd;
    if (::chdir(tree.root().c_str()) != 0) qFatal("chdir");
    form1 = std::make_unique<TForm1>(nullptr, fs, settingsFolder);
    form2 = std::make_unique<TForm2>();
    form1->SetProgressWindow(form2.get());
    form1->show();
  }
  // Both windows go while the tree is still the working folder, so whatever they do at their end
  // does not land in the folder the tests were started from.
  ~Windows() {
    form2.reset();
    form1.reset();
    if (!oldDir.empty() && ::chdir(oldDir.c_str()) != 0) qWarning("chdir back");
  }
  template <typename W>
  W* Find(const char* name) const {
    // The main window is searched first, so a name both windows use, such as Label6, gives the
    // main window's control. Tests that mean the progress window's ask form2 directly. A name
    // found in neither ends the test program, so the result is never null.
    W* w = form1->findChild<W*>(QString::fromLatin1(name));
    if (w == nullptr) w = form2->findChild<W*>(QString::fromLatin1(name));
    if (w == nullptr) qFatal("no control %s", name);
    return w;
  }
  QString Text(const char* name) const { return Find<QLineEdit>(name)->text(); }
  bool Enabled(const char* name) const { return Find<QWidget>(name)->isEnabled(); }
  QListWidget* List() const { return Find<QListWidget>("LB1"); }
  // Sends a real press and release to the middle of the button; a disabled button ignores them, as
  // it would a user's.
  void Click(const char* name) const { QTest::mouseClick(Find<QAbstractButton>(name), Qt::LeftButton); }
  // The settings file of a tree with the source folder "src" checked and the destination
  // "dest", with the given [Parameter] lines.
  static std::string Ini(test::TempTree& tree, const std::string& parameters) {
    // The parameters are joined on as they are, so each must end with its own line break. The
    // lines under [Strings] are told apart by order: prefix, extensions, destination. Under
    // [Folders] the first character is the check mark and the rest the path, so a checked /t/src
    // is written 1/t/src.
    return "[Parameter]\r\n" + parameters + "[Strings]\r\nIMG\r\njpg;png\r\n" + tree.Path("dest") + "\r\n[Folders]\r\n1" +
           tree.Path("src") + "\r\n";
  }
  RunReport* Report() const { return form1->Report(); }
  // Waits, serving the event loop, until the run has ended.
  bool WaitForRun() const {
    // Both conditions are needed: the walk can be over while the window has still to handle its
    // end and hide the progress window. The report may come later still, so tests wait for it
    // separately. After 20 seconds the answer is false.
    return QTest::qWaitFor([&] { return !form1->Control().Walking() && !form2->isVisible(); }, 20000);
  }

  std::string oldDir;
  std::unique_ptr<TForm1> form1;
  std::unique_ptr<TForm2> form2;
};

// Answers the next modal message boxes, one button each in order, as they are shown,
// keeping their titles and texts.
struct BoxAnswer {
  // Must exist before the click that opens a box: exec then blocks the test in the box's own event
  // loop, where this timer goes on firing and answers from inside. The number of texts kept so far
  // picks the button: with Yes and Ok, the first box finds none and gets Yes, the second finds one
  // and gets Ok, and then the timer stops.
  explicit BoxAnswer(std::vector<QMessageBox::StandardButton> buttons = {QMessageBox::Ok}) : buttons_(std::move(buttons)) {
    QObject::connect(&timer, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      // The box just answered may still be the active one at the next tick and must not be taken
      // for the next question. The guarded pointer becomes null when that box is deleted, so a new
      // box at the same address is still answered.
      if (box == nullptr || box == last_ || !box->isVisible()) return;
      QAbstractButton* button = box->button(buttons_[static_cast<std::size_t>(texts.size())]);
      // A box without the expected button is left open and looked at again at the next tick.
      if (button == nullptr) return;
      last_ = box;
      titles << box->windowTitle();
      texts << box->text();
      details << box->detailedText();
      parents << box->parentWidget();
      // Everything is noted and the timer stopped before the click, because the click closes the
      // box.
      if (static_cast<std::size_t>(texts.size()) == buttons_.size()) timer.stop();
      button->click();
    });
    timer.start(10);
  }
  // Empty when no box came, so a missing box fails the comparison instead of reading past the
  // list.
  QString text() const { return texts.value(0); }
  QTimer timer;
  QStringList titles;
  QStringList texts;
  QStringList details;
  QList<QWidget*> parents;

 private:
  std::vector<QMessageBox::StandardButton> buttons_;
  QPointer<QMessageBox> last_;
};

// An environment variable set for the life of the object.
class Variable {
 public:
  // Only the pointer to the name is kept, so the name must outlive the object; string literals do.
  // The old value is copied before setenv, which may make the pointer from getenv invalid.
  Variable(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~Variable() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  // Empty means the variable was not set, which differs from set to an empty text: the destructor
  // then removes it instead of writing an empty value.
  std::optional<std::string> old_;
};

// Answers the preview once it is shown, with its 実行 or its キャンセル, keeping its texts.
struct PreviewAnswer {
  explicit PreviewAnswer(bool run) {
    QObject::connect(&timer, &QTimer::timeout, [this, run] {
      auto* dialog = qobject_cast<PreviewDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr || !dialog->isVisible()) return;
      timer.stop();
      title = dialog->windowTitle();
      counts = dialog->Counts->text();
      where = dialog->Where->text();
      // The list's rows as the window shows them: "移動: from → to".
      const QAbstractItemModel* files = dialog->Files->Files->model();
      QStringList lines;
      for (int row = 0; row < files->rowCount(); ++row) {
        const auto cell = [&](FileColumn c) { return files->index(row, static_cast<int>(c)).data().toString(); };
        lines << cell(FileColumn::Operation) + QStringLiteral(": ") + cell(FileColumn::Source) + QStringLiteral(" → ") +
                     cell(FileColumn::Destination);
      }
      operations = lines.join(QLatin1Char('\n'));
      left = dialog->Left->text();
      (run ? dialog->BtRun : dialog->BtCancel)->click();
      answered = true;
    });
    timer.start(10);
  }
  QTimer timer;
  bool answered = false;
  QString title, counts, where, operations, left;
};

// The widget with the keyboard focus, and a key pressed on it.
QString FocusName() {
  QWidget* focus = QApplication::focusWidget();
  return focus != nullptr ? focus->objectName() : QString();
}
void Press(Qt::Key key) {
  QWidget* focus = QApplication::focusWidget();
  if (focus == nullptr) qFatal("no widget has the focus");
  QTest::keyClick(focus, key);
}

// The names of the widgets Tab stops on, from the one after the focus round to the focus
// again.
QStringList TabStops() {
  QStringList stops;
  QWidget* start = QApplication::focusWidget();
  for (int i = 0; i < 80; ++i) {
    Press(Qt::Key_Tab);
    stops << FocusName();
    if (QApplication::focusWidget() == start) break;
  }
  return stops;
}
void TabTo(const QString& name) {
  for (int i = 0; i < 80 && FocusName() != name; ++i) Press(Qt::Key_Tab);
}

// Works 抽出の確認 by keys once it is shown: `keys` runs inside its loop.
struct PreviewKeys {
  explicit PreviewKeys(std::function<void(PreviewDialog*)> keys) {
    QObject::connect(&timer, &QTimer::timeout, [this, keys] {
      auto* dialog = qobject_cast<PreviewDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr || !dialog->isVisible() || QApplication::focusWidget() == nullptr) return;
      timer.stop();
      typed = true;
      keys(dialog);
    });
    timer.start(10);
  }
  QTimer timer;
  bool typed = false;
};

// Plays a drop from a file manager: the enter event comes first, as in a real drag, where a widget
// uses it to say whether it takes the data. Both events are delivered before sendEvent returns and
// neither owns the data, so it can be deleted at the end.
void Drop(QWidget* target, const QStringList& paths) {
  auto* data = new QMimeData;
  QList<QUrl> urls;
  for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
  data->setUrls(urls);
  const QPointF at(5, 5);
  QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  QDropEvent drop(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
  delete data;
}

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  // A run killed after its first move, found when the window starts: the user undoes it,
  // or keeps it; either way the next serial goes on after the serial it gave.
  void aCutRunIsOfferedForUndoOrKeepingAtTheStart() {
    for (const bool undo : {true, false}) {
      test::TempTree tree;
      tree.File("src/a.jpg");
      tree.File("src/b.jpg");
      tree.Folder("dest");
      tree.File("Zelmor.ini", Windows::Ini(tree, "swDate1=0\r\nPartition=0\r\nnInit=5\r\n"));
      // What the killed run left: its first move made, the record of it, and no end.
      QVERIFY(std::rename(tree.Path("src/a.jpg").c_str(), tree.Path("dest/IMG000005.jpg").c_str()) == 0);
      const std::string journals = JournalFolderFor(tree.Path("Zelmor.ini"));
      QVERIFY(::mkdir(journals.c_str(), 0700) == 0);
      const std::string journal = journals + "/2026-12-17T100000.000000Z.journal";
      {
        std::FILE* f = std::fopen(journal.c_str(), "wb");
        QVERIFY(f != nullptr);
        const std::string text = "zelmor-journal 2\nstarted\t2026-12-17T10:00:00.000000Z\nprocess\t999999\n"
                                 "setting\tnInit\t5\ntext\tdest\t" + tree.Path("dest") + "\n"
                                 "dir\t0\t-\t" + tree.Path("dest") + "\ndir\t1\t-\t" + tree.Path("src") + "\n"
                                 "move\t1\ta.jpg\t0\tIMG000005.jpg\t-1\t0\t5\t0\t0\n";
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
      }
      Windows w(tree);
      {
        BoxAnswer answer(undo ? std::vector{QMessageBox::Yes, QMessageBox::Ok} : std::vector{QMessageBox::No});
        w.form1->NoticeCutRuns();
        QCOMPARE(answer.titles.value(0), QStringLiteral("途中で止まった抽出"));
        QVERIFY2(answer.texts.value(0).contains(QStringLiteral("移動 1 件")), qPrintable(answer.texts.value(0)));
        QVERIFY(answer.texts.value(0).contains(QString::fromStdString(tree.Path("dest"))));
        QVERIFY(answer.texts.value(0).contains(QStringLiteral("連番は 5 まで使われています")));
        if (undo) QVERIFY2(answer.texts.value(1).contains(QStringLiteral("元の場所へ戻したファイル: 1 件")), qPrintable(answer.texts.value(1)));
      }
      QCOMPARE(w.Text("Edit6"), QStringLiteral("6"));
      Settings stored;
      FormFields fields;
      LoadSettings(tree.Path("Zelmor.ini"), stored, fields);
      QCOMPARE(stored.nInit, 6);
      JournalContents contents;
      QVERIFY(ReadJournal(journal, contents));
      if (undo) {
        QCOMPARE(tree.Snapshot("src"), (std::map<std::string, std::string>{{"a.jpg", "src/a.jpg"}, {"b.jpg", "src/b.jpg"}}));
        QVERIFY(contents.undone);
      } else {
        QCOMPARE(tree.Read("dest/IMG000005.jpg"), std::string("src/a.jpg"));
        QVERIFY(contents.kept && !contents.undone);
      }
      // Asked once: the next start finds nothing to say.
      QVERIFY(FindCutRuns(journals).empty());
    }
  }

  // The tree has no Zelmor.ini, so every value checked here is a built-in default.
  void firstStartShowsTheDefaults() {
    test::TempTree tree;
    Windows w(tree);
    QVERIFY(w.Find<QCheckBox>("CB1")->isChecked());
    QVERIFY(w.Find<QCheckBox>("CB3")->isChecked());
    QVERIFY(!w.Find<QCheckBox>("CB4")->isChecked());
    QVERIFY(w.Find<QCheckBox>("CB5")->isChecked());
    QVERIFY(!w.Find<QCheckBox>("CB2")->isChecked());
    QVERIFY(w.Find<QRadioButton>("RB0")->isChecked());
    QCOMPARE(w.Text("Edit2"), QString());
    QCOMPARE(w.Text("Edit3"), QStringLiteral("IMG"));
    QCOMPARE(w.Text("Edit4"), QStringLiteral("100"));
    QCOMPARE(w.Text("Edit5"), QStringLiteral("6"));
    QCOMPARE(w.Text("Edit6"), QStringLiteral("0"));
    QCOMPARE(w.Text("Edit7"), QStringLiteral("jpg;jpeg;jpe;png;gif;bmp"));
    const char* date[] = {"2000", "1", "1", "2004", "12", "31"};
    const char* names[] = {"Edit8", "Edit9", "Edit10", "Edit11", "Edit12", "Edit13"};
    for (int i = 0; i < 6; ++i) QCOMPARE(w.Text(names[i]), QString::fromLatin1(date[i]));
    QCOMPARE(w.List()->count(), 0);
    for (const char* name : {"Edit2", "Edit3", "Edit4", "Edit5", "Edit6", "Button4", "BtExec", "Edit8"}) {
      QVERIFY2(w.Enabled(name), name);
    }
    QVERIFY(w.Find<QLineEdit>("Edit2")->isReadOnly());
    QVERIFY(w.Enabled("BtOption"));
    QVERIFY(!w.Enabled("Edit1"));
    // Compact: the row of BtExec shows, Panel1 does not.
    QWidget* exec = w.Find<QWidget>("BtExec");
    // bottom() is the last row inside the widget, so being less than the height means that the
    // button is wholly in view. Panel1 exists as well but starts at or below the window's lower
    // edge, where it cannot be seen.
    QVERIFY(exec->geometry().bottom() < w.form1->height());
    QVERIFY(w.Find<QWidget>("Panel1")->geometry().top() >= w.form1->height());
    // The caption, then this build's version.
    QCOMPARE(w.form1->windowTitle(), QStringLiteral("ファイルの抽出・連番化 Ver.") + QString::fromLatin1(kZelmorVersion));
    QVERIFY(QString::fromLatin1(kZelmorVersion).contains(QLatin1Char('.')));
    QCOMPARE(w.form2->windowTitle(), QStringLiteral("抽出経過"));
    QCOMPARE(w.form2->size(), QSize(248, 156));
    // The folder texts stay where they were; how far the run is shows below them, the
    // stop button below all.
    QCOMPARE(w.form2->Label6->geometry(), QRect(4, 16, 240, 16));
    QCOMPARE(w.form2->Label7->geometry(), QRect(4, 34, 240, 12));
    for (const char* name : {"FilesText", "BytesText", "TimeText", "ProgressBar"}) {
      const QWidget* below = w.form2->findChild<QWidget*>(QString::fromLatin1(name));
      QVERIFY2(below != nullptr, name);
      // The geometries can be compared directly only as long as these controls and the labels
      // share one parent.
      QVERIFY2(below->geometry().top() > w.form2->Label7->geometry().bottom(), name);
      QVERIFY2(below->geometry().bottom() < w.form2->Bt0->geometry().top(), name);
    }
    QVERIFY(!w.form2->isVisible());
  }

  // MoveFile governs the destination's controls, Numbering those of the names, and one of the two
  // is enough for the start button. The last case shows that any value other than 0 counts as
  // checked, since 5 behaves like 1.
  void loadedCheckMarksSetTheEnabledStates() {
    const struct {
      int moveFile, numbering;
      bool dest, names, start;
    } cases[] = {{0, 0, false, false, false}, {1, 0, true, false, true}, {0, 1, false, true, true}, {5, 1, true, true, true}};
    for (const auto& c : cases) {
      test::TempTree tree;
      tree.File("Zelmor.ini", "[Parameter]\r\nMoveFile=" + std::to_string(c.moveFile) +
                                  "\r\nNumbering=" + std::to_string(c.numbering) + "\r\nExtMode=9\r\n");
      Windows w(tree);
      for (const char* name : {"Edit2", "Edit4", "Button4"}) QCOMPARE(w.Enabled(name), c.dest);
      for (const char* name : {"Edit3", "Edit5", "Edit6"}) QCOMPARE(w.Enabled(name), c.names);
      QCOMPARE(w.Enabled("BtExec"), c.start);
      QVERIFY(w.Find<QRadioButton>("RB0")->isChecked());  // a mode outside 0-2 shows as move
    }
  }

  // Both boxes start checked. With CB1 off, CB3 alone keeps the start button enabled; with both
  // off it is disabled; checking CB1 again brings it back without CB3.
  void checkBoxClicksApplyTheStartRule() {
    test::TempTree tree;
    Windows w(tree);
    w.Click("CB1");
    QVERIFY(!w.Enabled("Edit2"));
    QVERIFY(w.Enabled("BtExec"));
    w.Click("CB3");
    QVERIFY(!w.Enabled("Edit3"));
    QVERIFY(!w.Enabled("BtExec"));
    w.Click("CB1");
    QVERIFY(w.Enabled("Edit4"));
    QVERIFY(w.Enabled("BtExec"));
  }

  void folderListButtonsCarryCheckMarks() {
    test::TempTree tree;
    tree.File("Zelmor.ini", "[Folders]\r\n0/a\r\n1/b\r\n0/c\r\n");
    Windows w(tree);
    QListWidget* list = w.List();
    // Writes the list in the form of the settings file, a check mark and then the path, so one
    // comparison covers order, texts and marks. A mark that stayed behind when its folder moved
    // would show as 0/b.
    auto state = [&] {
      QStringList s;
      for (int i = 0; i < list->count(); ++i) {
        s << (list->item(i)->checkState() == Qt::Checked ? "1" : "0") + list->item(i)->text();
      }
      return s.join(',');
    };
    w.Click("BtUp");  // nothing selected: nothing happens
    QCOMPARE(state(), QStringLiteral("0/a,1/b,0/c"));
    // Row 1 is /b, the one checked entry. The selection goes along with the entry it moves, which
    // is why the later clicks need no new selection: up to row 0, then down twice to the last row.
    list->setCurrentRow(1);
    w.Click("BtUp");
    QCOMPARE(state(), QStringLiteral("1/b,0/a,0/c"));
    QCOMPARE(list->currentRow(), 0);
    w.Click("BtUp");  // first entry: nothing happens
    QCOMPARE(state(), QStringLiteral("1/b,0/a,0/c"));
    w.Click("BtDown");
    w.Click("BtDown");
    QCOMPARE(state(), QStringLiteral("0/a,0/c,1/b"));
    w.Click("BtDown");  // last entry
    QCOMPARE(state(), QStringLiteral("0/a,0/c,1/b"));
    // Deletes /b, the entry selected after the moves, and leaves nothing selected, so the second
    // click has nothing to delete.
    w.Click("BtDel");
    QCOMPARE(state(), QStringLiteral("0/a,0/c"));
    w.Click("BtDel");  // nothing selected any more
    QCOMPARE(state(), QStringLiteral("0/a,0/c"));
  }

  void browsersAddFoldersAndPickTheDestination() {
    test::TempTree tree;
    Windows w(tree);
    QStringList titles, starts;
    QString answer = tree.Path("x").c_str();
    tree.Folder("x");
    w.form1->pickFolder = [&](const QString& title, const QString& start) {
      titles << title;
      starts << start;
      return answer;
    };
    w.Click("BtAdd");
    w.Click("BtAdd");  // the same folder again: not added twice
    w.Click("Button4");
    answer.clear();  // cancelled
    w.Click("BtAdd");
    w.Click("Button4");
    QCOMPARE(titles, (QStringList{"抽出対象フォルダの設定", "抽出対象フォルダの設定", "抽出先フォルダの設定",
                                  "抽出対象フォルダの設定", "抽出先フォルダの設定"}));
    QCOMPARE(w.List()->count(), 1);
    QCOMPARE(w.List()->item(0)->checkState(), Qt::Unchecked);
    QCOMPARE(w.Text("Edit2"), QString::fromStdString(tree.Path("x")));
    // Each picker opens where its field is: nowhere at first, then at the folder chosen.
    const QString x = QString::fromStdString(tree.Path("x"));
    QCOMPARE(starts, (QStringList{QString(), x, QString(), x, x}));
    // The destination field shows its whole path when the pointer rests on it.
    QCOMPARE(w.Find<QWidget>("Edit2")->toolTip(), x);
  }

  void dropsAddFoldersAndSetTheDestination() {
    test::TempTree tree;
    for (const char* f : {"one", "two", "three", "dest"}) tree.Folder(f);
    tree.File("file.jpg");
    Windows w(tree);
    const auto p = [&](const char* rel) { return QString::fromStdString(tree.Path(rel)); };
    // Sent to the viewport because a scrolling widget such as a list gets its mouse and drop
    // events there. Of the five paths the file and the second mention of two fall away; the others
    // keep the order of the drop, not that of the alphabet, and come in unchecked.
    Drop(w.List()->viewport(), {p("two"), p("file.jpg"), p("one"), p("three"), p("two")});
    QCOMPARE(w.List()->count(), 3);
    QCOMPARE(w.List()->item(0)->text(), p("two"));
    QCOMPARE(w.List()->item(1)->text(), p("one"));
    QCOMPARE(w.List()->item(2)->text(), p("three"));
    for (int i = 0; i < 3; ++i) QCOMPARE(w.List()->item(i)->checkState(), Qt::Unchecked);

    QWidget* edit2 = w.Find<QWidget>("Edit2");
    // Only the first path counts for the destination: a file in front means nothing is set,
    // although a folder follows it.
    Drop(edit2, {p("file.jpg"), p("dest")});
    QCOMPARE(w.Text("Edit2"), QString());
    Drop(edit2, {p("dest"), p("file.jpg")});
    QCOMPARE(w.Text("Edit2"), p("dest"));
  }

  void aRefusedStartSaysWhyAndStartsNothing() {
    // Each row gives the parameter lines, whether a destination is named, a part of the expected
    // message, and the prefix, which is IMG unless the row says otherwise.
    const struct {
      const char* parameters;
      bool destination;
      const char* says;
      const char* prefix = "IMG";
    } cases[] = {
        {"", false, "抽出先フォルダが指定されていません。"},
        {"swDate1=1\r\nDate1=1026142\r\n", true, "抽出条件の終了日「2004年2月30日」は正しい日付ではありません。"},
        {"swDate0=1\r\nDate0=1024045\r\nswDate1=0\r\n", true, "抽出条件の開始日「2000年1月0日」"},
        // Serial names that would lead out of the destination.
        {"Numbering=1\r\nswDate1=0\r\n", true, "接頭語「../esc」は使えません。", "../esc"},
    };
    for (const auto& c : cases) {
      test::TempTree tree;
      tree.File("src/a.jpg");
      tree.Folder("dest");
      tree.File("Zelmor.ini", std::string("[Parameter]\r\n") + c.parameters + "[Strings]\r\n" + c.prefix + "\r\njpg\r\n" +
                                  (c.destination ? tree.Path("dest") : "") + "\r\n[Folders]\r\n1" + tree.Path("src") + "\r\n");
      Windows w(tree);
      // The row is recognised by its expected message. Edit10 holds the day of the start date, so
      // typing 0 there turns the stored date into the 0 January 2000 that the message names.
      if (std::string(c.says).find("開始日") != std::string::npos) {
        // A date the settings file cannot hold: typed into the field.
        w.Find<QLineEdit>("Edit10")->setText(QStringLiteral("0"));
      }
      BoxAnswer answer;
      w.Click("BtExec");
      QVERIFY2(answer.text().contains(QString::fromUtf8(c.says)), qPrintable(answer.text()));
      QCOMPARE(answer.titles, QStringList{QStringLiteral("抽出を開始できません")});
      // The box belongs to the main window, so it opens in front of it and blocks it until
      // answered.
      QCOMPARE(answer.parents.value(0), static_cast<QWidget*>(w.form1.get()));
      QVERIFY(!w.form2->isVisible());
      QVERIFY(w.Enabled("BtExec"));
      QVERIFY(!w.form1->Control().Walking());
      // Nothing was made: no numbered folder, no journal; the file is where it was.
      QCOMPARE(tree.Files("src"), std::vector<std::string>{"a.jpg"});
      QVERIFY(tree.Snapshot("dest").empty());
      QVERIFY(!tree.Exists("Zelmor.journal"));
      // Lists the whole tree, so a new file anywhere would show. The empty destination is missing
      // here because Files leaves folders out; the snapshot above covers it.
      QCOMPARE(tree.Files(), (std::vector<std::string>{"Zelmor.ini", "src/a.jpg"}));
    }
  }

  // A start whose journal cannot be made says why in a box and starts nothing, unless the
  // user takes the box's 記録なしで抽出.
  void aRunThatCannotBeJournaledAsksBeforeItChangesAnything() {
    test::TempTree tree;
    tree.File("src/a.jpg");
    tree.Folder("dest");
    tree.File("Zelmor.ini", Windows::Ini(tree, "swDate1=0\r\nPartition=0\r\n"));
    tree.File("Zelmor.journal", "not a folder");
    Windows w(tree);
    {
      BoxAnswer answer({QMessageBox::No});
      w.Click("BtExec");
      QVERIFY(QTest::qWaitFor([&] { return answer.texts.size() == 1; }, 5000));
      QCOMPARE(answer.titles.value(0), QStringLiteral("抽出の記録を作れません"));
      QVERIFY2(answer.text().contains(QString::fromStdString(tree.Path("Zelmor.journal"))), qPrintable(answer.text()));
      QVERIFY2(answer.text().contains(QStringLiteral("この抽出はあとから元に戻せません")), qPrintable(answer.text()));
      QCOMPARE(answer.parents.value(0), static_cast<QWidget*>(w.form1.get()));
    }
    QVERIFY(!w.form2->isVisible());
    QVERIFY(w.Enabled("BtExec"));
    QCOMPARE(tree.Files("src"), std::vector<std::string>{"a.jpg"});
    QVERIFY(tree.Snapshot("dest").empty());
    {
      BoxAnswer answer({QMessageBox::Yes});
      w.Click("BtExec");
      QVERIFY(QTest::qWaitFor([&] { return answer.texts.size() == 1; }, 5000));
      QVERIFY(w.WaitForRun());
    }
    QCOMPARE(tree.Files("dest"), std::vector<std::string>{"IMG000000.jpg"});
    QCOMPARE(tree.Read("Zelmor.journal"), std::string("not a folder"));
  }

  // Three files, each left for one reason: a.jpg and b.png have a wanted extension but were
  // created after 2004, which makes 2, and notes.txt has another extension, which makes 1. The
  // counts must therefore start with 0 files taken.
  void aRunThatTakesNothingSaysWhy() {
    test::TempTree tree;
    tree.File("src/a.jpg");
    tree.File("src/sub/b.png");
    tree.File("src/notes.txt");
    tree.Folder("dest");
    // The defaults: the upper date bound 2004/12/31 is on, and these files are new.
    tree.File("Zelmor.ini", Windows::Ini(tree, ""));
    Windows w(tree);
    w.Click("BtExec");
    QVERIFY(w.WaitForRun());
    QVERIFY(QTest::qWaitFor([&] { return w.Report() != nullptr && w.Report()->isVisible(); }, 5000));
    RunReport* report = w.Report();
    QCOMPARE(report->windowTitle(), QStringLiteral("抽出結果"));
    // A modal report would block the main window and with it the click on the start button further
    // down.
    QVERIFY(!report->isModal());
    QVERIFY2(report->Left->text().contains(QStringLiteral("2004/12/31 より後に作成されたファイル: 2 件")),
             qPrintable(report->Left->text()));
    QVERIFY(report->Left->text().contains(QStringLiteral("拡張子が「jpg;png」にないファイル: 1 件")));
    QVERIFY(report->Counts->text().startsWith(QStringLiteral("対象 0 件")));
    QVERIFY(report->Summary->text().contains(QStringLiteral("抽出の対象になったファイルはありませんでした")));
    QVERIFY(report->Left->textInteractionFlags() & Qt::TextSelectableByMouse);
    QCOMPARE(tree.Files("src").size(), std::size_t{3});

    // The next run's start closes it; the new run leaves notes.txt where it is, and its
    // short report counts it.
    const QPointer<RunReport> first = report;
    // Takes away the upper date bound, so the same two new files are now taken.
    w.Find<QCheckBox>("CB5")->setChecked(false);
    w.Click("BtExec");
    QVERIFY(w.WaitForRun());
    QVERIFY(QTest::qWaitFor([&] { return first.isNull() && w.Report() != nullptr; }, 5000));
    QCOMPARE(w.Report()->objectName(), QStringLiteral("ShortReport"));
    QVERIFY2(w.Report()->Summary->text().contains(QStringLiteral("移動 2 件 ／ 対象外で残したファイル 1 件")),
             qPrintable(w.Report()->Summary->text()));
    // Both serials, 0 and 1, fall into the first numbered folder under the default settings, and
    // each file keeps its own extension.
    QCOMPARE(tree.Files("dest"), (std::vector<std::string>{"000000/IMG000000.jpg", "000000/IMG000001.png"}));
    QCOMPARE(w.form2->findChild<QLabel*>("Label6")->text(), QStringLiteral("抽出完了"));
  }

  void aFailedFileIsReportedNotCalledComplete() {
    test::TempTree tree;
    for (const char* f : {"src/a.jpg", "src/b.jpg", "src/c.jpg"}) tree.File(f);
    tree.Folder("dest");
    tree.File("Zelmor.ini", Windows::Ini(tree, "swDate1=0\r\nPartition=0\r\n"));
    FullDiskFileSystem fs;
    fs.failing = "b.jpg";
    Windows w(tree, &fs);
    w.Click("BtExec");
    QVERIFY(w.WaitForRun());
    QCOMPARE(w.form2->findChild<QLabel*>("Label6")->text(), QStringLiteral("抽出終了（失敗 1件）"));
    QVERIFY(QTest::qWaitFor([&] { return w.Report() != nullptr && w.Report()->isVisible(); }, 5000));
    RunReport* report = w.Report();
    const QString failures = report->Failures->toPlainText();
    QCOMPARE(failures, QString::fromStdString(tree.Path("src/b.jpg")) + QStringLiteral("\t移動\tディスクの空きが足りません"));
    QVERIFY(report->Failures->isReadOnly());
    QVERIFY(report->Summary->text().contains(QStringLiteral("1 件は扱えませんでした")));
    QVERIFY(report->Counts->text().contains(QStringLiteral("移動 2 件")));
    QVERIFY(report->Counts->text().contains(QStringLiteral("失敗 1 件")));
    // b.jpg left its serial to c.jpg.
    QVERIFY(report->Counts->text().contains(QStringLiteral("次の連番 2")));
    QCOMPARE(tree.Files("src"), std::vector<std::string>{"b.jpg"});
    // Every text can be copied: the failures select whole.
    report->Failures->selectAll();
    QCOMPARE(report->Failures->textCursor().selectedText(), failures);
  }

  void undoFromTheReportPutsTheTreeBack() {
    test::TempTree tree;
    for (const char* f : {"src/a.jpg", "src/sub/b.jpg", "src/sub/c.jpg", "src/sub/d.jpg"}) tree.File(f);
    tree.Folder("dest");
    tree.File("Zelmor.ini", Windows::Ini(tree, "swDate1=0\r\nPartition=2\r\nDelFolder=1\r\n"));
    const auto before = tree.Snapshot("src");
    FullDiskFileSystem fs;
    fs.failing = "b.jpg";
    Windows w(tree, &fs);
    w.Click("BtExec");
    QVERIFY(w.WaitForRun());
    QVERIFY(QTest::qWaitFor([&] { return w.Report() != nullptr && w.Report()->isVisible(); }, 5000));
    // b.jpg left its serial to c.jpg.
    QCOMPARE(tree.Files("dest"), (std::vector<std::string>{"000000/IMG000000.jpg", "000000/IMG000001.jpg",
                                                           "000001/IMG000002.jpg"}));
    RunReport* report = w.Report();
    QVERIFY(report->BtUndo->isEnabled());
    // No to the question: nothing changes.
    {
      BoxAnswer answer({QMessageBox::No});
      QTest::mouseClick(report->BtUndo, Qt::LeftButton);
      QCOMPARE(answer.titles, QStringList{QStringLiteral("元に戻す")});
      QVERIFY(answer.text().contains(QStringLiteral("元に戻しますか")));
    }
    QCOMPARE(tree.Files("dest").size(), std::size_t{3});
    BoxAnswer answer({QMessageBox::Yes, QMessageBox::Ok});
    QTest::mouseClick(report->BtUndo, Qt::LeftButton);
    QCOMPARE(answer.texts.size(), 2);
    QVERIFY2(answer.texts[1].contains(QStringLiteral("元の場所へ戻したファイル: 3 件")), qPrintable(answer.texts[1]));
    QVERIFY(answer.texts[1].contains(QStringLiteral("削除したフォルダ: 2 個")));
    QCOMPARE(tree.Snapshot("src"), before);
    QVERIFY(tree.Snapshot("dest").empty());
    QVERIFY(!report->BtUndo->isEnabled());
  }

  // A list whose folders are all unchecked gives the run nothing to walk: the report says
  // why nothing was taken, not merely that nothing was.
  void aListWithoutACheckedFolderSaysSo() {
    test::TempTree tree;
    tree.File("src/a.jpg");
    tree.Folder("dest");
    // Written out instead of using Ini, which puts a 1 before the source folder; the 0 here leaves
    // it unchecked.
    tree.File("Zelmor.ini", "[Parameter]\r\nswDate1=0\r\n[Strings]\r\nIMG\r\njpg\r\n" + tree.Path("dest") +
                                "\r\n[Folders]\r\n0" + tree.Path("src") + "\r\n");
    Windows w(tree);
    w.Click("BtExec");
    QVERIFY(w.WaitForRun());
    QVERIFY(QTest::qWaitFor([&] { return w.Report() != nullptr && w.Report()->isVisible(); }, 5000));
    QVERIFY2(w.Report()->Summary->text().contains(QStringLiteral("チェックの付いたフォルダがありません")),
             qPrintable(w.Report()->Summary->text()));
    QCOMPARE(tree.Files("src"), std::vector<std::string>{"a.jpg"});
  }

  // Qt's own buttons speak the windows' language.
  void standardButtonsSpeakJapanese() {
    // Installed for the whole application and not taken back, so the tests that follow run with
    // these texts too. They are not affected, because BoxAnswer picks buttons by their role and
    // not by their text.
    QVERIFY(InstallStandardTexts(*QCoreApplication::instance()));
    QMessageBox box(QMessageBox::Question, QStringLiteral("t"), QStringLiteral("q"), QMessageBox::Yes | QMessageBox::No);
    QVERIFY2(box.button(QMessageBox::Yes)->text().contains(QStringLiteral("はい")), qPrintable(box.button(QMessageBox::Yes)->text()));
    QVERIFY(box.button(QMessageBox::No)->text().contains(QStringLiteral("いいえ")));
  }

  void undoOfTheNewestRunFromTheOptionsPanel() {
    test::TempTree tree;
    for (const char* f : {"src/a.jpg", "src/b.png"}) tree.File(f);
    tree.Folder("dest");
    // This run copies, so its undo has to delete the two copies, and the sources must be untouched
    // throughout.
    tree.File("Zelmor.ini", Windows::Ini(tree, "swDate1=0\r\nPartition=0\r\nExtMode=1\r\n"));
    Windows w(tree);
    w.Click("BtExec");
    QVERIFY(w.WaitForRun());
    QCOMPARE(tree.Files("dest").size(), std::size_t{2});
    // Every file handled: the short report says so; it goes with 閉じる.
    QVERIFY(QTest::qWaitFor([&] { return w.Report() != nullptr && w.Report()->isVisible(); }, 5000));
    QCOMPARE(w.Report()->objectName(), QStringLiteral("ShortReport"));
    QTest::mouseClick(w.Report()->BtClose, Qt::LeftButton);
    // The closed report is not gone at once, so the event loop is served until the window no
    // longer has one.
    QVERIFY(QTest::qWaitFor([&] { return w.Report() == nullptr; }, 5000));
    QWidget* undoLast = w.Find<QWidget>("BtUndoLast");
    // The position is translated into the main window's coordinates, because the button's own
    // geometry counts from its parent.
    QVERIFY(undoLast->mapTo(w.form1.get(), QPoint(0, 0)).y() >= w.form1->height());  // out of view, compact
    w.Click("BtOption");
    QVERIFY(undoLast->mapTo(w.form1.get(), QPoint(0, undoLast->height())).y() <= w.form1->height());
    {
      BoxAnswer answer({QMessageBox::Yes, QMessageBox::Ok});
      w.Click("BtUndoLast");
      QCOMPARE(answer.texts.size(), 2);
      QVERIFY2(answer.texts[1].contains(QStringLiteral("削除した複製: 2 件")), qPrintable(answer.texts[1]));
    }
    QVERIFY(tree.Files("dest").empty());
    QCOMPARE(tree.Files("src"), (std::vector<std::string>{"a.jpg", "b.png"}));
    // That run is undone; no other is left to undo.
    BoxAnswer answer;
    w.Click("BtUndoLast");
    // A single box with Ok: with nothing to undo the user is told so at once, without a question
    // before it.
    QCOMPARE(answer.text(), QStringLiteral("元に戻せる抽出はありません。"));
  }

  // Every control of the main window's description is made as it says: its kind, caption,
  // tool tip and entries, its place and size in the window (a caption or a box whose text
  // this face draws wider grows to the right only), whether it starts enabled, and the
  // keyboard goes through the controls in the order described.
  void everyControlStandsAsTheDescriptionSays() {
    test::TempTree tree;
    Windows w(tree);
    QVERIFY(QTest::qWaitForWindowActive(w.form1.get()));
    for (const ControlDescription& c : MainWindowControls()) {
      const char* name = c.name.c_str();
      auto* widget = w.form1->findChild<QWidget*>(QString::fromStdString(c.name));
      QVERIFY2(widget != nullptr, name);
      QString caption;
      switch (c.kind) {
        case ControlKind::Frame: QVERIFY2(qobject_cast<QGroupBox*>(widget) != nullptr, name); caption = qobject_cast<QGroupBox*>(widget)->title(); break;
        case ControlKind::Panel: caption = QString(); break;
        case ControlKind::Caption: QVERIFY2(qobject_cast<QLabel*>(widget) != nullptr, name); caption = qobject_cast<QLabel*>(widget)->text(); break;
        case ControlKind::CheckBox: QVERIFY2(qobject_cast<QCheckBox*>(widget) != nullptr, name); break;
        case ControlKind::RadioButton: QVERIFY2(qobject_cast<QRadioButton*>(widget) != nullptr, name); break;
        case ControlKind::Field: QVERIFY2(qobject_cast<QLineEdit*>(widget) != nullptr, name); break;
        case ControlKind::Button:
        case ControlKind::ToggleButton:
          QVERIFY2(qobject_cast<QPushButton*>(widget) != nullptr, name);
          QCOMPARE(qobject_cast<QPushButton*>(widget)->isCheckable(), c.kind == ControlKind::ToggleButton);
          break;
        case ControlKind::FolderList: QVERIFY2(qobject_cast<QListWidget*>(widget) != nullptr, name); break;
        case ControlKind::ChoiceList: {
          auto* list = qobject_cast<QComboBox*>(widget);
          QVERIFY2(list != nullptr, name);
          QStringList entries;
          for (int i = 0; i < list->count(); ++i) entries << list->itemText(i);
          QStringList described;
          for (const std::string& e : c.entries) described << QString::fromStdString(e);
          QCOMPARE(entries, described);
          break;
        }
      }
      if (auto* button = qobject_cast<QAbstractButton*>(widget)) caption = button->text();
      QCOMPARE(caption, QString::fromStdString(c.caption));
      QCOMPARE(widget->toolTip(), QString::fromStdString(c.tip));
      const QPoint at = widget->mapTo(w.form1.get(), QPoint(0, 0));
      QVERIFY2(at == QPoint(c.place.x, c.place.y), qPrintable(QStringLiteral("%1 at %2,%3").arg(name).arg(at.x()).arg(at.y())));
      QCOMPARE(widget->height(), c.place.h);
      const bool grows = c.kind == ControlKind::Caption || c.kind == ControlKind::CheckBox || c.kind == ControlKind::RadioButton;
      QVERIFY2(grows ? widget->width() >= c.place.w : widget->width() == c.place.w, name);
      if (c.enabledBy == EnabledBy::Itself) QCOMPARE(widget->isEnabled(), c.enabled);
    }
    // The keyboard order, the options panel open: every control that takes the focus and
    // is enabled; a group of radio buttons is one stop.
    w.Click("BtOption");
    w.Find<QWidget>("BtExec")->setFocus();
    const auto stop = [](const QString& name) {
      const ControlDescription& c = MainWindowControl(name.toStdString());
      if (c.kind != ControlKind::RadioButton) return name;
      for (const ControlDescription& other : MainWindowControls()) {
        if (other.kind == ControlKind::RadioButton && other.bound.number == c.bound.number) {
          return QStringLiteral("radio buttons from ") + QString::fromStdString(other.name);
        }
      }
      return name;
    };
    QStringList described;
    for (const ControlDescription& c : MainWindowControls()) {
      if (!c.TakesFocus() || !w.Find<QWidget>(c.name.c_str())->isEnabled()) continue;
      const QString at = stop(QString::fromStdString(c.name));
      if (described.isEmpty() || described.back() != at) described << at;
    }
    QStringList stops;
    QStringList tabbed = TabStops();
    tabbed.prepend(tabbed.takeLast());  // from BtExec round to BtExec
    for (const QString& name : tabbed) stops << stop(name);
    QCOMPARE(stops, described);
  }

  // Tab stops only where the user sees a control: the options panel's while it is open,
  // 詳細設定 always; Space on 詳細設定 opens and closes the panel.
  void theKeyboardStopsOnTheControlsShownAndSpaceOpensThePanel() {
    test::TempTree tree;
    Windows w(tree);
    QVERIFY(QTest::qWaitForWindowActive(w.form1.get()));
    w.Find<QWidget>("BtExec")->setFocus();
    const QStringList compact = TabStops();
    for (const QString& name : compact) QVERIFY2(w.Find<QWidget>(qPrintable(name))->isVisible(), qPrintable(name));
    QVERIFY(compact.contains(QStringLiteral("BtOption")));
    QVERIFY(compact.contains(QStringLiteral("Edit7")));
    for (const char* name : {"CB6", "CB7", "BtUndoLast", "CB8", "CB9", "ComboBox1"}) {
      QVERIFY2(!compact.contains(QLatin1String(name)), name);
    }
    const int before = w.form1->height();
    TabTo(QStringLiteral("BtOption"));
    QCOMPARE(FocusName(), QStringLiteral("BtOption"));
    Press(Qt::Key_Space);
    QVERIFY(w.form1->height() > before);
    const QStringList expanded = TabStops();
    for (const char* name : {"CB6", "CB7", "BtUndoLast", "CB8", "CB9", "ComboBox1", "BtOption"}) {
      QVERIFY2(expanded.contains(QLatin1String(name)), name);
    }
    TabTo(QStringLiteral("CB7"));
    Press(Qt::Key_Space);
    QVERIFY(w.Find<QCheckBox>("CB7")->isChecked());
    TabTo(QStringLiteral("BtOption"));
    Press(Qt::Key_Space);
    QVERIFY(!w.Find<QWidget>("CB7")->isVisible());
    QVERIFY(!TabStops().contains(QStringLiteral("CB7")));
  }

  // Opened out low on the screen, the window moves up into the work area.
  void theOpenedPanelStaysInsideTheWorkArea() {
    test::TempTree tree;
    Windows w(tree);
    const QRect work = w.form1->screen()->availableGeometry();
    w.form1->move(work.left() + 10, work.bottom() - w.form1->frameGeometry().height() - 2);
    w.Click("BtOption");
    QVERIFY2(w.form1->frameGeometry().bottom() <= work.bottom(), qPrintable(QString::number(w.form1->frameGeometry().bottom())));
    QVERIFY(w.form1->frameGeometry().top() >= work.top());
  }

  // A run from the keyboard alone: the panel opened and 実行前に確認する set by Space, 抽出開始
  // pressed by Enter; in 抽出の確認 Tab goes through the list of operations and on to the
  // buttons, Enter presses the focused one; Enter on 閉じる closes 抽出結果.
  void aRunIsConfirmedOrCancelledByTheFocusedButton() {
    test::TempTree tree;
    tree.File("src/a.jpg");
    tree.File("src/b.jpg");
    tree.Folder("dest");
    tree.File("Zelmor.ini", Windows::Ini(tree, "Partition=0\r\nswDate1=0\r\nnInit=3\r\n"));
    Windows w(tree);
    QVERIFY(QTest::qWaitForWindowActive(w.form1.get()));
    w.Find<QWidget>("BtExec")->setFocus();
    TabTo(QStringLiteral("BtOption"));
    Press(Qt::Key_Space);
    TabTo(QStringLiteral("CB6"));
    Press(Qt::Key_Space);
    QVERIFY(w.Find<QCheckBox>("CB6")->isChecked());
    for (const bool run : {false, true}) {
      QString first;
      QStringList round;
      PreviewKeys keys([&](PreviewDialog*) {
        first = FocusName();
        round = TabStops();
        if (!run) TabTo(QStringLiteral("BtCancel"));
        Press(Qt::Key_Return);
      });
      QVERIFY(QTest::qWaitForWindowActive(w.form1.get()));
      TabTo(QStringLiteral("BtExec"));
      Press(Qt::Key_Return);
      QVERIFY(QTest::qWaitFor([&] { return keys.typed; }, 20000));
      QVERIFY(w.WaitForRun());
      QCOMPARE(first, QStringLiteral("BtRun"));
      // Through the list and both buttons, and back: Tab left the list.
      QVERIFY2(round.contains(QStringLiteral("Files")) && round.contains(QStringLiteral("BtCancel")),
               qPrintable(round.join(QLatin1Char(' '))));
      QCOMPARE(round.back(), QStringLiteral("BtRun"));
      if (!run) {
        QVERIFY(tree.Files("dest").empty());
        QCOMPARE(w.Text("Edit6"), QStringLiteral("3"));
      }
    }
    QCOMPARE(tree.Files("dest"), (std::vector<std::string>{"IMG000003.jpg", "IMG000004.jpg"}));
    QVERIFY(QTest::qWaitFor([&] { return w.Report() != nullptr && w.Report()->isActiveWindow(); }, 5000));
    const QPointer<RunReport> report = w.Report();
    QCOMPARE(FocusName(), QStringLiteral("BtClose"));
    Press(Qt::Key_Return);
    QVERIFY(QTest::qWaitFor([&] { return report.isNull() || !report->isVisible(); }, 5000));
  }

  // The columns of the failure list line up: the operation of every line starts at one
  // place, however long the path before it.
  void theColumnsOfTheFailureListLineUp() {
    test::TempTree tree;
    tree.File("src/a.jpg");
    tree.File("src/a-much-longer-name-of-a-photo.jpg");
    tree.Folder("dest");
    tree.File("Zelmor.ini", Windows::Ini(tree, "Partition=0\r\nswDate1=0\r\nnInit=1\r\n"));
    AllMovesFail full;
    Windows w(tree, &full);
    w.Click("BtExec");
    QVERIFY(w.WaitForRun());
    QVERIFY(QTest::qWaitFor([&] { return w.Report() != nullptr; }, 5000));
    QPlainTextEdit* list = w.Report()->Failures;
    QTextDocument* document = list->document();
    QCOMPARE(document->blockCount(), 2);
    QList<int> starts;
    for (int i = 0; i < 2; ++i) {
      const QTextBlock block = document->findBlockByNumber(i);
      QTextCursor cursor(block);
      cursor.setPosition(block.position() + static_cast<int>(block.text().indexOf(QLatin1Char('\t'))) + 1);
      starts << list->cursorRect(cursor).left();
    }
    QCOMPARE(starts[0], starts[1]);
  }

  // 抽出結果 with failures: the focus starts on 閉じる, Tab goes into the list of failures and
  // out of it again, and Enter on 閉じる closes the window.
  void tabLeavesTheFailureListAndEnterCloses() {
    test::TempTree tree;
    tree.File("src/a.jpg");
    tree.File("src/b.jpg");
    tree.Folder("dest");
    tree.File("Zelmor.ini", Windows::Ini(tree, "Partition=0\r\nswDate1=0\r\nnInit=1\r\n"));
    FullDiskFileSystem full;
    full.failing = "b.jpg";
    Windows w(tree, &full);
    w.Click("BtExec");
    QVERIFY(w.WaitForRun());
    QVERIFY(QTest::qWaitFor([&] { return w.Report() != nullptr && w.Report()->isActiveWindow(); }, 5000));
    const QPointer<RunReport> report = w.Report();
    QVERIFY(!report->Failures->isHidden());
    QCOMPARE(FocusName(), QStringLiteral("BtClose"));
    const QStringList stops = TabStops();
    QVERIFY2(stops.contains(QStringLiteral("Failures")), qPrintable(stops.join(QLatin1Char(' '))));
    QVERIFY2(stops.contains(QStringLiteral("BtUndo")), qPrintable(stops.join(QLatin1Char(' '))));
    QCOMPARE(stops.back(), QStringLiteral("BtClose"));  // round and back: Tab left the list
    Press(Qt::Key_Return);
    QVERIFY(QTest::qWaitFor([&] { return report.isNull() || !report->isVisible(); }, 5000));
    QVERIFY(tree.Exists("src/b.jpg"));
  }

  void thePreviewShowsTheRunAndRunsExactlyThat() {
    test::TempTree tree;
    for (const char* f : {"src/a.jpg", "src/sub/b.png", "src/notes.txt"}) tree.File(f);
    tree.Folder("dest");
    // Serials start at 5 with two to a folder, so the two files should go to folder 5 / 2 = 2 and
    // folder 6 / 2 = 3, one into each, and the next serial is 7. The file notes.txt is there to be
    // left behind.
    tree.File("Zelmor.ini", Windows::Ini(tree, "swDate1=0\r\nPartition=2\r\nnInit=5\r\n"));
    // Covers the whole tree with the settings file and its content, so a cancelled preview that
    // saved anything or left a journal would show.
    const auto before = tree.Snapshot();
    Windows w(tree);
    w.Click("BtOption");
    w.Click("CB6");
    {
      PreviewAnswer answer(false);
      w.Click("BtExec");
      // The preview does not have to be up when the click returns, so the test serves the event
      // loop until the helper has answered it.
      QVERIFY(QTest::qWaitFor([&] { return answer.answered; }, 20000));
      QCOMPARE(answer.title, QStringLiteral("抽出の確認"));
      QVERIFY2(answer.counts.startsWith(QStringLiteral("対象 2 件 ／ 移動 2 件")), qPrintable(answer.counts));
      QVERIFY(answer.counts.contains(QStringLiteral("次の連番: 7")));
      QVERIFY2(answer.where.contains(QStringLiteral("番号付きフォルダ: 000002 〜 000003（2 件ずつ、新しく作るもの 2 個）")),
               qPrintable(answer.where));
      QVERIFY(answer.left.contains(QStringLiteral("拡張子が「jpg;png」にないファイル: 1 件")));
    }
    QVERIFY(w.WaitForRun());
    // キャンセル: the tree and the next serial are as they were, and no run was made.
    QCOMPARE(tree.Snapshot(), before);
    QCOMPARE(w.Text("Edit6"), QStringLiteral("5"));
    QVERIFY(w.Enabled("BtExec"));

    PreviewAnswer answer(true);
    w.Click("BtExec");
    QVERIFY(QTest::qWaitFor([&] { return answer.answered; }, 20000));
    // WaitForRun is true whenever nothing walks and the progress window is hidden, which can also
    // hold before the accepted run has begun. The new serial appears only through the run itself,
    // so it is awaited first.
    QVERIFY(QTest::qWaitFor([&] { return w.Text("Edit6") == QStringLiteral("7"); }, 20000));
    QVERIFY(w.WaitForRun());
    // 実行 did what the preview showed: every move it listed, and nothing else.
    std::vector<std::string> shown;
    for (const QString& line : answer.operations.split(QLatin1Char('\n'))) {
      if (!line.startsWith(QStringLiteral("移動: "))) continue;
      // An operation line reads as source, arrow, destination. Everything after the first arrow is
      // the full target path; cutting off the destination folder and one separator leaves a name
      // such as 000002/IMG000005.jpg.
      const std::string target = line.section(QStringLiteral(" → "), 1).toStdString();
      shown.push_back(target.substr(tree.Path("dest").size() + 1));
    }
    QCOMPARE(shown, (std::vector<std::string>{"000002/IMG000005.jpg", "000003/IMG000006.png"}));
    // The preview lists files in the order of the run and Files in the order of names. They can be
    // compared directly because rising serials make the two orders the same.
    QCOMPARE(tree.Files("dest"), shown);
    QCOMPARE(tree.Files("src"), std::vector<std::string>{"notes.txt"});
  }

  void theDateSourceInTheOptionsPanelIsHonouredAndKept() {
    if (!CaptureDatesBuilt()) QSKIP("built without a capture-date reader");
    test::TempTree tree;
    tree.File("src/a2000.jpg", test::PhotoBytes("exif-org/kodak-dc210.jpg"));
    tree.File("src/b2008.jpg", test::PhotoBytes("other/Canon_40D.jpg"));
    tree.File("src/c-none.jpg", "no metadata at all");
    tree.Folder("dest");
    // Copies of the files of 2000, by date: new files are created today.
    tree.File("Zelmor.ini", Windows::Ini(tree, "swDate0=1\r\nswDate1=1\r\nDate1=" + std::to_string(PackDate(2000, 12, 31)) +
                                                   "\r\nPartition=0\r\nExtMode=1\r\n"));
    {
      Windows w(tree);
      auto* rb3 = w.Find<QRadioButton>("RB3");
      auto* rb4 = w.Find<QRadioButton>("RB4");
      QCOMPARE(rb3->text(), QStringLiteral("作成日時"));
      QCOMPARE(rb4->text(), QStringLiteral("撮影日時"));
      QVERIFY(rb3->isChecked());
      QVERIFY(rb4->isEnabled());
      // A file without a capture date goes by the earlier of its creation and modification
      // times, and the tips of the choices that use it say so.
      for (const char* name : {"RB4", "ComboBox1", "ComboBox2"}) {
        const QString tip = w.Find<QWidget>(name)->toolTip();
        QVERIFY2(tip.contains(QStringLiteral("作成日時と更新日時の早いほう")), name);
      }
      // By creation time nothing is of 2000.
      w.Click("BtExec");
      QVERIFY(w.WaitForRun());
      QCOMPARE(tree.Files("dest"), std::vector<std::string>{});
      QVERIFY(QTest::qWaitFor([&] { return w.Report() != nullptr && w.Report()->isVisible(); }, 5000));
      QVERIFY2(w.Report()->Left->text().contains(QStringLiteral("2000/12/31 より後に作成されたファイル: 3 件")),
               qPrintable(w.Report()->Left->text()));
      QVERIFY(w.Report()->FellBack->isHidden());

      // The choice lies in the options panel, in view once it is open.
      const int compact = w.form1->height();
      QVERIFY(rb4->mapTo(w.form1.get(), QPoint(0, 0)).y() >= compact);
      w.Click("BtOption");
      const QPoint at = rb4->mapTo(w.form1.get(), QPoint(0, 0));
      QVERIFY(at.y() + rb4->height() <= w.form1->height());
      QVERIFY(at.x() + rb4->width() <= w.form1->width());
      w.Click("RB4");
      QVERIFY(rb4->isChecked() && !rb3->isChecked());
      w.Click("BtExec");
      QVERIFY(w.WaitForRun());
      QCOMPARE(tree.Snapshot("dest"), (std::map<std::string, std::string>{
                                          {"IMG000000.jpg", test::PhotoBytes("exif-org/kodak-dc210.jpg")}}));
      // The file without a capture date was judged by its creation time, and is named.
      QVERIFY(QTest::qWaitFor([&] { return w.Report() != nullptr && w.Report()->isVisible(); }, 5000));
      RunReport* report = w.Report();
      QCOMPARE(report->FellBack->toPlainText(), QString::fromStdString(tree.Path("src/c-none.jpg")));
      QVERIFY(!report->FellBack->isHidden());
      QVERIFY2(report->Summary->text().contains(QStringLiteral("1 件は撮影日時が記録されていないため、作成日時と更新日時の早いほうで判断しました")),
               qPrintable(report->Summary->text()));
      QVERIFY2(report->Left->text().contains(QStringLiteral("2000/12/31 より後に撮影されたファイル: 2 件")),
               qPrintable(report->Left->text()));
      w.form1->close();
    }
    Settings saved;
    FormFields fields;
    LoadSettings(tree.Path("Zelmor.ini"), saved, fields);
    QCOMPARE(saved.DateSource, 1);
    Windows again(tree);
    QVERIFY(again.Find<QRadioButton>("RB4")->isChecked());
    QVERIFY(!again.Find<QRadioButton>("RB3")->isChecked());
  }

  void aFileThatCrashesTheMetadataReaderIsCountedAndNamedInTheReport() {
    if (!CaptureDatesBuilt()) QSKIP("built without a capture-date reader");
    test::TempTree tree;
    tree.File("src/a2008.jpg", test::PhotoBytes("other/Canon_40D.jpg"));
    // exiv2 writes past a buffer on it: its reader process goes, and the run goes on.
    tree.File("src/b-broken.jpg", test::PhotoBytes("hostile/riff_overflow.wav"));
    tree.Folder("dest");
    tree.File("Zelmor.ini", Windows::Ini(tree, "swDate0=1\r\nDate0=" + std::to_string(PackDate(1990, 1, 1)) +
                                                   "\r\nswDate1=0\r\nDateSource=1\r\nPartition=0\r\n"));
    Windows w(tree);
    w.Click("BtExec");
    QVERIFY(w.WaitForRun());
    QCOMPARE(tree.Files("dest").size(), std::size_t{2});
    QVERIFY(QTest::qWaitFor([&] { return w.Report() != nullptr && w.Report()->isVisible(); }, 5000));
    RunReport* report = w.Report();
    QCOMPARE(report->Unreadable->toPlainText(), QString::fromStdString(tree.Path("src/b-broken.jpg")));
    QVERIFY(!report->Unreadable->isHidden());
    QVERIFY2(report->Summary->text().contains(QStringLiteral("1 件は撮影日時を読み取れなかったため")),
             qPrintable(report->Summary->text()));
    w.form1->close();
  }

  void theOrderAndTheDateFoldersOfTheOptionsPanelArePreviewedRunAndKept() {
    test::TempTree tree;
    for (const char* f : {"src/a.jpg", "src/sub/b.jpg"}) tree.File(f);
    tree.Folder("dest");
    tree.File("Zelmor.ini", Windows::Ini(tree, "swDate1=0\r\nPartition=0\r\n"));
    {
      Windows w(tree);
      auto* order = w.Find<QComboBox>("ComboBox1");
      auto* layout = w.Find<QComboBox>("ComboBox2");
      const auto entries = [](QComboBox* box) {
        QStringList texts;
        for (int i = 0; i < box->count(); ++i) texts << box->itemText(i);
        return texts;
      };
      QCOMPARE(entries(order), (QStringList{QStringLiteral("検索順"), QStringLiteral("撮影順")}));
      QCOMPARE(entries(layout), (QStringList{QStringLiteral("番号フォルダ"), QStringLiteral("年/月"), QStringLiteral("年/月/日"),
                                             QStringLiteral("年-月-日")}));
      QCOMPARE(w.Find<QLabel>("Label13")->text(), QStringLiteral("連番の順序"));
      QCOMPARE(w.Find<QLabel>("Label14")->text(), QStringLiteral("フォルダ分け"));
      QCOMPARE(order->currentIndex(), 0);
      QCOMPARE(layout->currentIndex(), 0);
      // In the options panel: out of view until it is opened, then wholly in view.
      QVERIFY(layout->mapTo(w.form1.get(), QPoint(0, 0)).y() >= w.form1->height());
      w.Click("BtOption");
      for (QWidget* box : {static_cast<QWidget*>(order), static_cast<QWidget*>(layout)}) {
        const QPoint at = box->mapTo(w.form1.get(), QPoint(0, 0));
        QVERIFY(at.y() + box->height() <= w.form1->height());
        QVERIFY(at.x() + box->width() <= w.form1->width());
      }
      order->setCurrentIndex(1);
      layout->setCurrentIndex(3);
      w.Click("CB6");
      PreviewAnswer answer(true);
      w.Click("BtExec");
      QVERIFY(QTest::qWaitFor([&] { return answer.answered; }, 20000));
      QVERIFY2(answer.where.contains(QStringLiteral("連番の順序: 撮影順")), qPrintable(answer.where));
      QVERIFY2(answer.where.contains(QStringLiteral("フォルダ分け: 年-月-日")), qPrintable(answer.where));
      QVERIFY(w.WaitForRun());
      // Both files were made today: one folder of today's date holds them.
      const std::vector<std::string> placed = tree.Files("dest");
      QCOMPARE(placed.size(), std::size_t{2});
      const QRegularExpression dayFolder(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}/IMG00000[01]\\.jpg$"));
      for (const std::string& path : placed) QVERIFY2(dayFolder.match(QString::fromStdString(path)).hasMatch(), path.c_str());
      QCOMPARE(placed[0].substr(0, 10), placed[1].substr(0, 10));
      w.form1->close();
    }
    Settings saved;
    FormFields fields;
    LoadSettings(tree.Path("Zelmor.ini"), saved, fields);
    QCOMPARE(saved.SerialOrder, 1);
    QCOMPARE(saved.FolderLayout, 3);
    Windows again(tree);
    QCOMPARE(again.Find<QComboBox>("ComboBox1")->currentIndex(), 1);
    QCOMPARE(again.Find<QComboBox>("ComboBox2")->currentIndex(), 3);
  }

  void theCompanionsBoxOfTheOptionsPanelIsPreviewedRunAndKept() {
    test::TempTree tree;
    for (const char* f : {"src/IMG_1.CR2", "src/IMG_1.JPG", "src/IMG_1.xmp"}) tree.File(f);
    tree.Folder("dest");
    tree.File("Zelmor.ini", Windows::Ini(tree, "swDate1=0\r\nPartition=0\r\n"));
    {
      Windows w(tree);
      auto* box = w.Find<QCheckBox>("CB8");
      QCOMPARE(box->text(), QStringLiteral("RAW・付属ファイルも一緒に"));
      QVERIFY(box->toolTip().contains(QStringLiteral("サイドカー")));
      QVERIFY(!box->isChecked());
      // The left column of the row below the lists, overlapping nothing.
      auto* panel = w.Find<QWidget>("Panel1");
      QCOMPARE(box->parentWidget(), panel);
      QCOMPARE(box->geometry(), QRect(8, 142, 200, 17));
      QVERIFY(box->geometry().top() > w.Find<QWidget>("ComboBox1")->geometry().bottom());
      for (QWidget* child : panel->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (child == box) continue;
        QVERIFY2(!child->geometry().intersects(box->geometry()), qPrintable(child->objectName()));
      }
      QVERIFY(box->mapTo(w.form1.get(), QPoint(0, 0)).y() >= w.form1->height());
      w.Click("BtOption");
      QVERIFY(box->mapTo(w.form1.get(), QPoint(0, 0)).y() + box->height() <= w.form1->height());
      QVERIFY(panel->geometry().bottom() <= w.form1->height());
      w.Click("CB8");
      w.Click("CB6");
      PreviewAnswer answer(true);
      w.Click("BtExec");
      QVERIFY(QTest::qWaitFor([&] { return answer.answered; }, 20000));
      QVERIFY2(answer.where.contains(QStringLiteral("RAW・付属ファイルも一緒に")), qPrintable(answer.where));
      QVERIFY2(answer.counts.contains(QStringLiteral("RAW・付属ファイル 2 件")), qPrintable(answer.counts));
      QVERIFY(w.WaitForRun());
      QCOMPARE(tree.Files("dest"), (std::vector<std::string>{"IMG000000.CR2", "IMG000000.JPG", "IMG000000.xmp"}));
      w.form1->close();
    }
    Settings saved;
    FormFields fields;
    LoadSettings(tree.Path("Zelmor.ini"), saved, fields);
    QCOMPARE(saved.KeepCompanions, 1);
    Windows again(tree);
    QVERIFY(again.Find<QCheckBox>("CB8")->isChecked());
  }

  void aRunFromTheStartButtonThenCloseAndRestart() {
    test::TempTree tree;
    tree.File("src/a.jpg");
    tree.File("src/sub/b.png");
    tree.Folder("dest");
    tree.File("Zelmor.ini", "[Parameter]\r\nswDate1=0\r\nPartition=0\r\nDelFolder=1\r\n[Strings]\r\nP\r\njpg;png\r\n" +
                                tree.Path("dest") + "\r\n[Folders]\r\n1" + tree.Path("src") + "\r\n");
    {
      Windows w(tree);
      w.Click("BtExec");
      QVERIFY(w.WaitForRun());
      QCOMPARE(w.Text("Edit6"), QStringLiteral("2"));
      QVERIFY(w.Enabled("BtExec"));
      // The progress window's own labels, not the main window's of the same names.
      QCOMPARE(w.form2->findChild<QLabel*>("Label6")->text(), QStringLiteral("抽出完了"));
      QCOMPARE(w.form2->findChild<QLabel*>("Label7")->text(), QStringLiteral("sub"));
      // The next serial is stored when the run ends, not only at close.
      Settings saved;
      FormFields fields;
      LoadSettings(tree.Path("Zelmor.ini"), saved, fields);
      QCOMPARE(saved.nInit, 2);
      w.form1->close();
    }
    QCOMPARE(tree.Files("dest"), (std::vector<std::string>{"P000000.jpg", "P000001.png"}));
    QVERIFY(!tree.Exists("src/sub"));
    Windows again(tree);
    QCOMPARE(again.Text("Edit6"), QStringLiteral("2"));
    QCOMPARE(again.Text("Edit3"), QStringLiteral("P"));
    QCOMPARE(again.List()->count(), 1);
    QCOMPARE(again.List()->item(0)->checkState(), Qt::Checked);
  }

  void photosTheDestinationHoldsAreLeftAndListed() {
    test::TempTree tree;
    tree.File("src/a.jpg", "photo A");
    tree.File("src/b.jpg", "photo B");
    tree.File("dest/000003/old.jpg", "photo A");
    tree.File("Zelmor.ini", Windows::Ini(tree, "swDate1=0\r\nPartition=0\r\n"));
    Windows w(tree);
    auto* cb9 = w.Find<QCheckBox>("CB9");
    QCOMPARE(cb9->text(), QStringLiteral("抽出先と同じ写真は除く"));
    QVERIFY(!cb9->toolTip().isEmpty());
    QVERIFY(!cb9->isChecked());
    // In the options panel, on the row below the lists, right column, overlapping nothing.
    const int compact = w.form1->height();
    QVERIFY(cb9->mapTo(w.form1.get(), QPoint(0, 0)).y() >= compact);
    w.Click("BtOption");
    QWidget* panel = w.Find<QWidget>("Panel1");
    QCOMPARE(cb9->parentWidget(), panel);
    QCOMPARE(cb9->geometry(), QRect(216, 142, 200, 17));
    QVERIFY(cb9->mapTo(w.form1.get(), QPoint(0, cb9->height())).y() <= w.form1->height());
    QVERIFY(cb9->geometry().bottom() < panel->height());
    for (QWidget* other : panel->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
      if (other == cb9) continue;
      QVERIFY2(!other->geometry().intersects(cb9->geometry()), qPrintable(other->objectName()));
    }
    w.Click("CB9");
    QVERIFY(cb9->isChecked());
    w.Click("BtExec");
    QVERIFY(w.WaitForRun());
    QCOMPARE(tree.Snapshot("dest"), (std::map<std::string, std::string>{
                                        {"000003/", ""}, {"000003/old.jpg", "photo A"}, {"IMG000000.jpg", "photo B"}}));
    QCOMPARE(tree.Read("src/a.jpg"), std::string("photo A"));
    QVERIFY(QTest::qWaitFor([&] { return w.Report() != nullptr && w.Report()->isVisible(); }, 5000));
    RunReport* report = w.Report();
    QCOMPARE(report->objectName(), QStringLiteral("RunReport"));
    // The list of files, filtered to those the destination holds, shows it and its twin.
    report->Files->Filter->setCurrentIndex(static_cast<int>(FileFilter::AlreadyThere));
    const QAbstractItemModel* files = report->Files->Files->model();
    QCOMPARE(files->rowCount(), 1);
    QCOMPARE(files->index(0, static_cast<int>(FileColumn::Source)).data().toString(), QString::fromStdString(tree.Path("src/a.jpg")));
    QCOMPARE(files->index(0, static_cast<int>(FileColumn::Destination)).data().toString(),
             QString::fromStdString(tree.Path("dest/000003/old.jpg")));
    QVERIFY2(report->Summary->text().contains(QStringLiteral("1 件は抽出先に既に同じファイルがあるため")),
             qPrintable(report->Summary->text()));
    QVERIFY2(report->Left->text().contains(QStringLiteral("抽出先に既にあるファイル: 1 件")), qPrintable(report->Left->text()));
    QVERIFY2(report->Counts->text().contains(QStringLiteral("抽出先に既にある 1 件")), qPrintable(report->Counts->text()));
    QVERIFY(w.form1->SaveSettingsOrSay());
    Settings saved;
    FormFields fields;
    LoadSettings(tree.Path("Zelmor.ini"), saved, fields);
    QCOMPARE(saved.SkipIdentical, 1);
  }

  void filesThatCouldNotBeComparedAreListed() {
    test::TempTree tree;
    tree.File("src/a.jpg", "photo A");
    tree.File("dest/000003/old.jpg", "photo B");
    tree.File("Zelmor.ini", Windows::Ini(tree, "Partition=0\r\nswDate1=0\r\nSkipIdentical=1\r\n"));
    test::UnreadableFileSystem fs;
    fs.unreadable = {"old.jpg"};
    fs.error = EIO;
    Windows w(tree, &fs);
    w.Click("BtExec");
    QVERIFY(w.WaitForRun());
    QCOMPARE(tree.Read("dest/IMG000000.jpg"), std::string("photo A"));
    QVERIFY(QTest::qWaitFor([&] { return w.Report() != nullptr && w.Report()->isVisible(); }, 5000));
    RunReport* report = w.Report();
    QVERIFY(!report->NotCompared->isHidden());
    QCOMPARE(report->NotCompared->toPlainText(),
             QString::fromStdString(tree.Path("dest/000003/old.jpg") + "\t入出力エラーが起きました"));
    QVERIFY2(report->Summary->text().contains(QStringLiteral("読めないファイルが 1 件あり")), qPrintable(report->Summary->text()));
    report->Files->Filter->setCurrentIndex(static_cast<int>(FileFilter::AlreadyThere));
    QCOMPARE(report->Files->Files->model()->rowCount(), 0);
  }

  void optionsPanelAndASettingsFileThatCannotBeSaved() {
    test::TempTree tree;
    tree.File("src/a.jpg");
    tree.Folder("dest");
    // A folder where the settings file should be: nothing can be saved over it.
    tree.Folder("Zelmor.ini");
    Windows w(tree);
    FormValues shown = w.form1->Values();
    shown.destination = tree.Path("dest");
    shown.folders.push_back({tree.Path("src"), true});
    w.form1->ShowValues(shown);
    w.Click("CB5");  // no upper date bound
    const int compact = w.form1->height();
    QVERIFY(!w.Find<QWidget>("CB7")->isVisibleTo(w.form1.get()) ||
            w.Find<QWidget>("CB7")->mapTo(w.form1.get(), QPoint(0, 0)).y() >= compact);
    w.Click("BtOption");
    QVERIFY(w.form1->height() > compact);
    QVERIFY(w.Find<QWidget>("CB7")->mapTo(w.form1.get(), QPoint(0, 0)).y() < w.form1->height());
    w.Click("CB7");
    w.Click("RB2");
    {
      // The run ends and its next serial cannot be stored: the user is told.
      BoxAnswer answer;
      w.Click("BtExec");
      QVERIFY(w.WaitForRun());
      QVERIFY(QTest::qWaitFor([&] { return !answer.titles.isEmpty(); }, 10000));
      QCOMPARE(answer.titles.value(0), QStringLiteral("設定を保存できません"));
      QVERIFY2(answer.texts.value(0).contains(QStringLiteral("初期値 1")), qPrintable(answer.texts.value(0)));
    }
    QCOMPARE(tree.Files("dest"), std::vector<std::string>{"000000/IMG000000.jpg"});
    QVERIFY(!tree.Exists("src/a.jpg"));
    {
      BoxAnswer answer;
      w.form1->close();
      QCOMPARE(answer.titles.value(0), QStringLiteral("設定を保存できません"));
    }
    // Once it can be saved, the file holds the option and the next serial.
    QVERIFY(::rmdir(tree.Path("Zelmor.ini").c_str()) == 0);
    QVERIFY(w.form1->SaveSettingsOrSay());
    Settings saved;
    FormFields fields;
    LoadSettings(tree.Path("Zelmor.ini"), saved, fields);
    QCOMPARE(saved.VerifyCopy, 1);
    QCOMPARE(saved.ExtMode, 2);
    QCOMPARE(saved.nInit, 1);
  }

  void aSettingsFolderHoldsTheSettingsAndTheJournalsFollowIt() {
    // The user's configuration folder keeps its journals in the state folder, any other
    // folder beside its settings file.
    for (const bool userFolder : {true, false}) {
      test::TempTree start;
      test::TempTree home;
      start.File("src/a.jpg");
      start.Folder("dest");
      const std::string rel = userFolder ? "conf/zelmor" : "mine";
      home.File(rel + "/Zelmor.ini", "[Parameter]\r\nswDate1=0\r\nPartition=0\r\n[Strings]\r\nP\r\njpg\r\n" +
                                         start.Path("dest") + "\r\n[Folders]\r\n1" + start.Path("src") + "\r\n");
      Variable config("XDG_CONFIG_HOME", home.Path("conf"));
      Variable state("XDG_STATE_HOME", home.Path("state"));
      {
        Windows w(start, nullptr, home.Path(rel));
        QCOMPARE(w.form1->SettingsPath(), home.Path(rel + "/Zelmor.ini"));
        QCOMPARE(w.Text("Edit3"), QStringLiteral("P"));
        w.Click("BtExec");
        QVERIFY(w.WaitForRun());
        w.form1->close();
      }
      QCOMPARE(start.Files("dest"), std::vector<std::string>{"P000000.jpg"});
      QVERIFY(!start.Exists("Zelmor.ini"));
      QVERIFY(!start.Exists("Zelmor.journal"));
      Settings saved;
      FormFields fields;
      QVERIFY(LoadSettings(home.Path(rel + "/Zelmor.ini"), saved, fields));
      QCOMPARE(saved.nInit, 1);
      QCOMPARE(home.Files(userFolder ? "state/zelmor/journal" : "mine/Zelmor.journal").size(), std::size_t{1});
      QCOMPARE(home.Files().size(), std::size_t{2});
    }
  }

  void stopButtonAndClicksDuringARun() {
    test::TempTree tree;
    for (int i = 0; i < 5; ++i) tree.File("src/f" + std::to_string(i) + ".jpg");
    tree.Folder("dest");
    tree.File("Zelmor.ini", "[Parameter]\r\nswDate1=0\r\nPartition=0\r\n[Strings]\r\nIMG\r\njpg\r\n" +
                                tree.Path("dest") + "\r\n[Folders]\r\n1" + tree.Path("src") + "\r\n");
    HeldFileSystem fs;
    // Never cleared in this test: the click on the stop button is what lets the held move go on,
    // through stopRequested.
    fs.hold = true;
    Windows w(tree, &fs);
    fs.stopRequested = [&] { return w.form1->Control().StopRequested(); };
    w.form1->move(50, 40);
    w.Click("BtExec");
    QVERIFY(QTest::qWaitFor([&] { return fs.moving.load(); }, 10000));
    QVERIFY(w.form2->isVisible());
    // The progress window opens 100 pixels right of and below the outer corner of the main window,
    // title bar included; the main window is moved first so that this corner is a known one.
    QCOMPARE(w.form2->pos(), w.form1->frameGeometry().topLeft() + QPoint(100, 100));
    QVERIFY(!w.Enabled("BtExec"));
    // A click on CB3 during the run applies the start rule at once.
    w.Click("CB3");
    // CB1 is still checked, so the rule allows a start even though a run is going. The next three
    // clicks check CB3 again and then uncheck both boxes, which disables the button.
    QVERIFY(w.Enabled("BtExec"));
    w.Click("CB3");
    w.Click("CB1");
    w.Click("CB3");
    QVERIFY(!w.Enabled("BtExec"));
    QVERIFY(w.form2->isVisible());
    w.Click("Bt0");
    QVERIFY(w.WaitForRun());
    // The move in progress finished; the run stopped after it; both boxes are off, yet
    // the end of the run enables the start button.
    QCOMPARE(tree.Files("dest"), std::vector<std::string>{"IMG000000.jpg"});
    QCOMPARE(w.Text("Edit6"), QStringLiteral("1"));
    QVERIFY(w.Enabled("BtExec"));
  }

  void theProgressWindowFollowsTheRunAndItsEndIsSaid() {
    test::TempTree tree;
    for (int i = 0; i < 5; ++i) tree.File("src/f" + std::to_string(i) + ".jpg");
    tree.File("src/notes.txt");
    tree.Folder("dest");
    tree.File("Zelmor.ini", "[Parameter]\r\nswDate1=0\r\nPartition=0\r\n[Strings]\r\nIMG\r\njpg\r\n" +
                                tree.Path("dest") + "\r\n[Folders]\r\n1" + tree.Path("src") + "\r\n");
    HeldFileSystem fs;
    fs.hold = true;
    Windows w(tree, &fs);
    w.Click("BtExec");
    QVERIFY(QTest::qWaitFor([&] { return fs.moving.load(); }, 10000));
    // The first move is held: the window's timer shows it taken, of the five the count
    // alongside found, and the bar at a fifth.
    auto* files = w.Find<QLabel>("FilesText");
    auto* bar = w.Find<QProgressBar>("ProgressBar");
    QVERIFY2(QTest::qWaitFor([&] { return files->text() == QStringLiteral("1 / 5 件"); }, 10000),
             qPrintable(files->text()));
    QCOMPARE(bar->maximum(), 1000);
    QCOMPARE(bar->value(), 200);
    QVERIFY2(w.Find<QLabel>("TimeText")->text().startsWith(QStringLiteral("経過 0:")), qPrintable(w.Find<QLabel>("TimeText")->text()));
    QCOMPARE(w.Find<QLabel>("BytesText")->text(), QString());  // a move copies nothing
    fs.hold = false;
    QVERIFY(w.WaitForRun());
    // Every file taken was moved: one line, with the counts and the file of another kind
    // left where it was (notes.txt), and the run can be undone.
    QVERIFY(QTest::qWaitFor([&] { return w.Report() != nullptr && w.Report()->isVisible(); }, 5000));
    QCOMPARE(w.Report()->objectName(), QStringLiteral("ShortReport"));
    QVERIFY2(w.Report()->Summary->text().contains(QStringLiteral("移動 5 件 ／ 対象外で残したファイル 1 件 ／ 次の連番 5")),
             qPrintable(w.Report()->Summary->text()));
    QVERIFY(w.Report()->BtUndo->isEnabled());
    QVERIFY(w.Report()->Counts == nullptr);
    // Undone: the line says so, no longer that the run ended.
    {
      BoxAnswer answer({QMessageBox::Yes, QMessageBox::Ok});
      QTest::mouseClick(w.Report()->BtUndo, Qt::LeftButton);
      QCOMPARE(answer.texts.size(), 2);
    }
    QVERIFY2(w.Report()->Summary->text().startsWith(QStringLiteral("この抽出は元に戻しました")),
             qPrintable(w.Report()->Summary->text()));
    QVERIFY(!w.Report()->BtUndo->isEnabled());
    QCOMPARE(tree.Files("dest"), std::vector<std::string>{});
    // Taken again, so that nothing is left for the next run.
    w.Click("BtExec");
    QVERIFY(w.WaitForRun());
    QCOMPARE(tree.Files("dest").size(), std::size_t{5});
    // Nothing to take this time: the whole report says why.
    w.Click("BtExec");
    QVERIFY(w.WaitForRun());
    QVERIFY(QTest::qWaitFor([&] { return w.Report() != nullptr && w.Report()->objectName() == QStringLiteral("RunReport"); }, 5000));
    QVERIFY(w.Report()->Counts->text().startsWith(QStringLiteral("対象 0 件")));
  }

  void closingDuringARunStoresTheNextSerial() {
    test::TempTree tree;
    for (int i = 0; i < 5; ++i) tree.File("src/f" + std::to_string(i) + ".jpg");
    tree.Folder("dest");
    tree.File("Zelmor.ini", "[Parameter]\r\nswDate1=0\r\nPartition=0\r\nnInit=7\r\n[Strings]\r\nIMG\r\njpg\r\n" +
                                tree.Path("dest") + "\r\n[Folders]\r\n1" + tree.Path("src") + "\r\n");
    HeldFileSystem fs;
    fs.hold = true;
    {
      Windows w(tree, &fs);
      fs.stopRequested = [&] { return w.form1->Control().StopRequested(); };
      w.Click("BtExec");
      QVERIFY(QTest::qWaitFor([&] { return fs.moving.load(); }, 10000));
      w.Click("BtEnd");
      QVERIFY(!w.form1->isVisible());
    }
    Settings saved;
    FormFields fields;
    LoadSettings(tree.Path("Zelmor.ini"), saved, fields);
    QCOMPARE(saved.nInit, 8);
    QCOMPARE(tree.Files("dest"), std::vector<std::string>{"IMG000007.jpg"});
    QCOMPARE(tree.Files("src").size(), std::size_t{4});
  }
};

// Supplies main with a QApplication. The generated .moc file has to be included below because the
// class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
