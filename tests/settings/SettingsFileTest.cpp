#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "settings/FormValues.h"
#include "settings/SettingsExchange.h"
#include "settings/SettingsFile.h"
#include "support/TempTree.h"

namespace zelmor {
namespace {

const char kExample[] =
    "[Parameter]\r\nMoveFile=1\r\nPartition=100\r\nNumbering=1\r\norder=6\r\nnInit=0\r\n"
    "swDate0=0\r\nDate0=1024033\r\nswDate1=1\r\nDate1=1026463\r\nDelFolder=0\r\nExtMode=0\r\n"
    "[Strings]\r\nIMG\r\njpg;jpeg;jpe;png;gif;bmp\r\nD:\\out\r\n[Folders]\r\n1C:\\photos\r\n0C:\\scans\r\n";

struct Loaded {
  Settings settings;
  FormFields fields;
};

Loaded Read(std::string_view text) {
  Loaded l;
  ReadSettingsText(text, l.settings, l.fields);
  return l;
}

TEST(SettingsFile, ExampleReadsAndWritesBackByteForByte) {
  Loaded l = Read(kExample);
  EXPECT_EQ(l.settings, Settings{});
  EXPECT_EQ(l.fields.Text(EditField::Prefix), "IMG");
  EXPECT_EQ(l.fields.Text(EditField::Destination), "D:\\out");
  ASSERT_EQ(l.fields.folders().size(), 2u);
  EXPECT_EQ(l.fields.folders()[0], (FolderEntry{"C:\\photos", true}));
  EXPECT_EQ(l.fields.folders()[1], (FolderEntry{"C:\\scans", false}));
  SettingsToWindow(l.settings, l.fields);
  Settings s;
  WindowToSettings(l.fields, s);
  EXPECT_EQ(WriteSettingsText(s, l.fields), kExample);
}

TEST(SettingsFile, ConfirmRunIsWrittenAfterExtModeOnlyWhenOn) {
  Loaded l = Read(std::string(kExample).replace(std::string(kExample).find("[Strings]"), 0, "ConfirmRun=1\r\n"));
  EXPECT_EQ(l.settings.ConfirmRun, 1);
  SettingsToWindow(l.settings, l.fields);
  EXPECT_TRUE(l.fields.IsChecked(CheckBox::ConfirmFirst));
  Settings s;
  WindowToSettings(l.fields, s);
  const std::string on = WriteSettingsText(s, l.fields);
  EXPECT_NE(on.find("ExtMode=0\r\nConfirmRun=1\r\n[Strings]"), std::string::npos) << on;
  l.fields.SetChecked(CheckBox::ConfirmFirst, false);
  WindowToSettings(l.fields, s);
  EXPECT_EQ(WriteSettingsText(s, l.fields), kExample);
}

TEST(SettingsFile, SaveAndLoadRestoreEverything) {
  test::TempTree dir;
  FormFields fields;
  Settings original;
  original.MoveFile = 0;
  original.Partition = -7;
  original.order = 3;
  original.nInit = 123456;
  original.swDate0 = 1;
  original.Date0 = PackDate(2003, 2, 28);
  original.DelFolder = 1;
  original.ExtMode = 2;
  original.VerifyCopy = 1;
  SettingsToWindow(original, fields);
  fields.SetText(EditField::Prefix, "写真_");
  fields.SetText(EditField::Extensions, "jpg; png,,");
  fields.SetText(EditField::Destination, "");
  const std::string longPath = "/" + std::string(999, 'x');
  fields.AppendFolder(longPath, true);
  fields.AppendFolder("/home/ユーザー/写真 2004", false);
  fields.AppendFolder("", true);

  const std::string path = SettingsFilePath(dir.root());
  Settings saved;
  ASSERT_EQ(SaveSettings(path, saved, fields), 0);
  EXPECT_EQ(saved, original);

  Loaded back;
  EXPECT_TRUE(LoadSettings(path, back.settings, back.fields));
  EXPECT_EQ(back.settings, original);
  EXPECT_EQ(back.fields.Text(EditField::Prefix), "写真_");
  EXPECT_EQ(back.fields.Text(EditField::Extensions), "jpg; png,,");
  EXPECT_EQ(back.fields.Text(EditField::Destination), "");
  EXPECT_EQ(back.fields.folders(), fields.folders());
  EXPECT_EQ(back.fields.Text(EditField::FromYear), "2003");
  EXPECT_TRUE(back.fields.IsModeSelected(2));
  // Nothing but the file itself is left in the folder.
  EXPECT_EQ(dir.Files(), std::vector<std::string>{"Zelmor.ini"});
}

TEST(SettingsFile, NewerOptionsAreWrittenOnlyWhenOn) {
  // Off, the file is as before the option existed; on, its key follows ExtMode.
  Loaded l = Read(kExample);
  l.settings.VerifyCopy = 1;
  const std::string text = WriteSettingsText(l.settings, l.fields);
  EXPECT_NE(text.find("ExtMode=0\r\nVerifyCopy=1\r\n[Strings]"), std::string::npos) << text;
  EXPECT_EQ(Read(text).settings.VerifyCopy, 1);
  l.settings.VerifyCopy = 0;
  EXPECT_EQ(WriteSettingsText(l.settings, l.fields), kExample);
}

TEST(SettingsFile, SerialOrderAndFolderLayoutRoundTripAndStayOutAtTheirDefaults) {
  // Each alone, both, and with DateSource before them: written in key order after it,
  // read back, shown in the window and taken from it unchanged.
  const struct {
    std::int32_t dateSource, order, layout;
    const char* lines;
  } cases[] = {
      {0, 1, 0, "ExtMode=0\r\nSerialOrder=1\r\n[Strings]"},
      {0, 0, 2, "ExtMode=0\r\nFolderLayout=2\r\n[Strings]"},
      {1, 1, 3, "ExtMode=0\r\nDateSource=1\r\nSerialOrder=1\r\nFolderLayout=3\r\n[Strings]"},
      {0, 1, 1, "ExtMode=0\r\nSerialOrder=1\r\nFolderLayout=1\r\n[Strings]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    Loaded l = Read(kExample);
    l.settings.DateSource = c.dateSource;
    l.settings.SerialOrder = c.order;
    l.settings.FolderLayout = c.layout;
    SettingsToWindow(l.settings, l.fields);
    EXPECT_EQ(l.fields.Chosen(Choice::SerialOrder), c.order);
    EXPECT_EQ(l.fields.Chosen(Choice::FolderLayout), c.layout);
    Settings taken;
    WindowToSettings(l.fields, taken);
    const std::string text = WriteSettingsText(taken, l.fields);
    EXPECT_NE(text.find(c.lines), std::string::npos) << text;
    Loaded back = Read(text);
    EXPECT_EQ(back.settings, taken);
    SettingsToWindow(back.settings, back.fields);
    EXPECT_EQ(back.fields.Chosen(Choice::SerialOrder), c.order);
    EXPECT_EQ(back.fields.Chosen(Choice::FolderLayout), c.layout);
    // Back at the defaults, the file is the example again, byte for byte.
    back.fields.Choose(Choice::SerialOrder, 0);
    back.fields.Choose(Choice::FolderLayout, 0);
    back.fields.SelectDateSource(0);
    WindowToSettings(back.fields, taken);
    EXPECT_EQ(WriteSettingsText(taken, back.fields), kExample);
  }
  // Keys in any case are found; a value the lists do not hold is kept in the record and
  // the window shows the first entry.
  Loaded odd = Read(std::string(kExample).replace(std::string(kExample).find("[Strings]"), 0,
                                                  "serialorder=5\r\nFOLDERLAYOUT=-1\r\n"));
  EXPECT_EQ(odd.settings.SerialOrder, 5);
  EXPECT_EQ(odd.settings.FolderLayout, -1);
  odd.fields.Choose(Choice::SerialOrder, 1);
  odd.fields.Choose(Choice::FolderLayout, 2);
  SettingsToWindow(odd.settings, odd.fields);
  EXPECT_EQ(odd.fields.Chosen(Choice::SerialOrder), 0);
  EXPECT_EQ(odd.fields.Chosen(Choice::FolderLayout), 0);
}

TEST(SettingsFile, KeepCompanionsRoundTripsAndStaysOutWhenOff) {
  // On: the key follows the others in key order, read back and shown checked; off again,
  // the file is the example byte for byte.
  Loaded l = Read(kExample);
  SettingsToWindow(l.settings, l.fields);
  EXPECT_FALSE(l.fields.IsChecked(CheckBox::KeepCompanions));
  l.fields.SetChecked(CheckBox::KeepCompanions, true);
  l.fields.Choose(Choice::FolderLayout, 2);
  Settings taken;
  WindowToSettings(l.fields, taken);
  EXPECT_EQ(taken.KeepCompanions, 1);
  const std::string text = WriteSettingsText(taken, l.fields);
  EXPECT_NE(text.find("ExtMode=0\r\nFolderLayout=2\r\nKeepCompanions=1\r\n[Strings]"), std::string::npos) << text;
  Loaded back = Read(text);
  EXPECT_EQ(back.settings, taken);
  SettingsToWindow(back.settings, back.fields);
  EXPECT_TRUE(back.fields.IsChecked(CheckBox::KeepCompanions));
  back.fields.SetChecked(CheckBox::KeepCompanions, false);
  back.fields.Choose(Choice::FolderLayout, 0);
  WindowToSettings(back.fields, taken);
  EXPECT_EQ(taken.KeepCompanions, 0);
  EXPECT_EQ(WriteSettingsText(taken, back.fields), kExample);
  // Written by hand in another letter case, it is found.
  EXPECT_EQ(Read(std::string(kExample).replace(std::string(kExample).find("[Strings]"), 0, "keepcompanions=1\r\n"))
                .settings.KeepCompanions,
            1);
}

TEST(SettingsFile, DateSourceFollowsVerifyCopyOnlyWhenNotZero) {
  Loaded l = Read(std::string(kExample).replace(std::string(kExample).find("[Strings]"), 0,
                                                "VerifyCopy=1\r\ndatesource=1\r\n"));
  EXPECT_EQ(l.settings.DateSource, 1);
  SettingsToWindow(l.settings, l.fields);
  EXPECT_TRUE(l.fields.IsDateSourceSelected(1));
  Settings s;
  WindowToSettings(l.fields, s);
  EXPECT_NE(WriteSettingsText(s, l.fields).find("ExtMode=0\r\nVerifyCopy=1\r\nDateSource=1\r\n[Strings]"),
            std::string::npos);
  // Back to the creation time: the file is the example again, byte for byte.
  l.fields.SelectDateSource(0);
  l.fields.SetChecked(CheckBox::VerifyCopies, false);
  WindowToSettings(l.fields, s);
  EXPECT_EQ(s.DateSource, 0);
  EXPECT_EQ(WriteSettingsText(s, l.fields), kExample);
  // A number the window cannot show reads like every other key and shows the default.
  Loaded odd = Read(std::string(kExample).replace(std::string(kExample).find("[Strings]"), 0, "DateSource= 7x\r\n"));
  EXPECT_EQ(odd.settings.DateSource, 7);
  SettingsToWindow(odd.settings, odd.fields);
  EXPECT_TRUE(odd.fields.IsDateSourceSelected(0));
}

TEST(SettingsFile, SkipIdenticalRoundTripsAndStaysOutWhenOff) {
  // On: its line follows the keys before it, alone or after FolderLayout; the window's
  // box shows it and gives it back.
  const struct {
    std::int32_t layout;
    const char* lines;
  } cases[] = {
      {0, "ExtMode=0\r\nSkipIdentical=1\r\n[Strings]"},
      {2, "ExtMode=0\r\nFolderLayout=2\r\nSkipIdentical=1\r\n[Strings]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    Loaded l = Read(kExample);
    l.settings.FolderLayout = c.layout;
    l.settings.SkipIdentical = 1;
    SettingsToWindow(l.settings, l.fields);
    EXPECT_TRUE(l.fields.IsChecked(CheckBox::SkipIdentical));
    Settings taken;
    WindowToSettings(l.fields, taken);
    EXPECT_EQ(taken.SkipIdentical, 1);
    const std::string text = WriteSettingsText(taken, l.fields);
    EXPECT_NE(text.find(c.lines), std::string::npos) << text;
    Loaded back = Read(text);
    EXPECT_EQ(back.settings, taken);
    // Off again: the file is the example, byte for byte.
    SettingsToWindow(back.settings, back.fields);
    back.fields.SetChecked(CheckBox::SkipIdentical, false);
    back.fields.Choose(Choice::FolderLayout, 0);
    WindowToSettings(back.fields, taken);
    EXPECT_EQ(taken.SkipIdentical, 0);
    EXPECT_EQ(WriteSettingsText(taken, back.fields), kExample);
  }
  // Any case of the key; any number but 0 is on.
  Loaded odd = Read(std::string(kExample).replace(std::string(kExample).find("[Strings]"), 0, "skipidentical=2\r\n"));
  EXPECT_EQ(odd.settings.SkipIdentical, 2);
  SettingsToWindow(odd.settings, odd.fields);
  EXPECT_TRUE(odd.fields.IsChecked(CheckBox::SkipIdentical));
}

TEST(SettingsFile, MissingFileShowsTheDefaults) {
  test::TempTree dir;
  Loaded l;
  EXPECT_FALSE(LoadSettings(SettingsFilePath(dir.root()), l.settings, l.fields));
  EXPECT_EQ(l.settings, Settings{});
  EXPECT_EQ(l.fields.Text(EditField::Prefix), "IMG");
  EXPECT_EQ(l.fields.Text(EditField::Extensions), "jpg;jpeg;jpe;png;gif;bmp");
  EXPECT_EQ(l.fields.Text(EditField::Destination), "");
  EXPECT_EQ(l.fields.Text(EditField::FilesPerFolder), "100");
  EXPECT_EQ(l.fields.FolderCount(), 0);
}

TEST(SettingsFile, ReaderRules) {
  // Header and key case, blanks belonging to keys, the last duplicate winning,
  // lines before any header, trailing tab against trailing blank.
  Loaded a = Read("nInit=5\n[parameter]\nMOVEFILE=0\nPartition =9\norder= 4\norder=8\t\n"
                  "noequals\nExtMode=2junk\n[Strings]\npre \n");
  EXPECT_EQ(a.settings.nInit, 5);
  EXPECT_EQ(a.settings.MoveFile, 0);
  EXPECT_EQ(a.settings.Partition, 100);
  EXPECT_EQ(a.settings.order, 8);
  EXPECT_EQ(a.settings.ExtMode, 2);
  EXPECT_EQ(a.fields.Text(EditField::Prefix), "pre ");

  // An unknown header starts at the extension list; later lines are the destination.
  Loaded b = Read("[Other]\none\ntwo\nthree\n");
  EXPECT_EQ(b.fields.Text(EditField::Prefix), "IMG");
  EXPECT_EQ(b.fields.Text(EditField::Extensions), "one");
  EXPECT_EQ(b.fields.Text(EditField::Destination), "three");

  // A header with a blank after its bracket is unknown; four [Strings] lines: the last wins.
  Loaded c = Read("[Strings]\np\ne\nd1\nd2\n[Folders] \nx\ny\n");
  EXPECT_EQ(c.fields.Text(EditField::Destination), "y");
  EXPECT_EQ(c.fields.Text(EditField::Extensions), "x");
  EXPECT_EQ(c.fields.FolderCount(), 0);

  // A prefix that begins with "[" reads back as a header; the lines after it still land.
  FormFields f;
  f.SetText(EditField::Prefix, "[x");
  f.SetText(EditField::Destination, "/d");
  Loaded d = Read(WriteSettingsText(Settings{}, f));
  EXPECT_EQ(d.fields.Text(EditField::Prefix), "IMG");
  EXPECT_EQ(d.fields.Text(EditField::Extensions), "jpg;jpeg;jpe;png;gif;bmp");
  EXPECT_EQ(d.fields.Text(EditField::Destination), "/d");
}

TEST(SettingsFile, FolderLines) {
  Loaded l = Read("[Folders]\r\n1C:\\a\r\n0C:\\a\r\nxC:\\a\r\n1\r\n\r\n");
  const std::vector<FolderEntry> expected = {
      {"C:\\a", true}, {"C:\\a", false}, {"C:\\a", false}, {"", true}, {"", false}};
  EXPECT_EQ(l.fields.folders(), expected);
}

TEST(SettingsFile, LineEndsControlBytesAndEndOfData) {
  const std::string crlf = "[Strings]\r\nA\r\nB\r\nC\r\n";
  const std::string lf = "[Strings]\nA\nB\nC\n";
  const std::string strayCr = "[Str\rings]\nA\rr\nB\nC";
  for (const std::string& text : {crlf, lf}) {
    Loaded l = Read(text);
    EXPECT_EQ(l.fields.Text(EditField::Prefix), "A");
    EXPECT_EQ(l.fields.Text(EditField::Destination), "C");
  }
  Loaded s = Read(strayCr);
  EXPECT_EQ(s.fields.Text(EditField::Prefix), "Ar");
  EXPECT_EQ(s.fields.Text(EditField::Destination), "C");
  const char withEof[] = "[Strings]\nA\nB\x1a\nC\n";
  Loaded eof = Read(std::string(withEof, sizeof withEof - 1));
  EXPECT_EQ(eof.fields.Text(EditField::Extensions), "B");
  EXPECT_EQ(eof.fields.Text(EditField::Destination), "");
  // NUL bytes are data like any other and lines of any length are read whole.
  const std::string longLine(100000, 'z');
  Loaded big = Read(std::string("[Strings]\na\0b\n", 14) + "e\n" + longLine + "\n");
  EXPECT_EQ(big.fields.Text(EditField::Prefix), std::string("a\0b", 3));
  EXPECT_EQ(big.fields.Text(EditField::Destination), longLine);
}

TEST(SettingsFile, TrimLineEnd) {
  const struct {
    std::string in, out;
  } cases[] = {{"abc\n", "abc"}, {"abc\t\x01\x1f", "abc"}, {"abc ", "abc "},
               {"\n\t", ""},     {"x\xe3\x81\x82\t", "x\xe3\x81\x82"}, {"", ""}};
  for (const auto& c : cases) {
    std::string line = c.in;
    TrimLineEnd(line);
    EXPECT_EQ(line, c.out);
  }
}

TEST(SettingsFile, PathsWithLineBreaksAreNotStored) {
  FormFields f;
  f.AppendFolder("/a\nb", true);
  f.AppendFolder("/ok", true);
  Loaded l = Read(WriteSettingsText(Settings{}, f));
  EXPECT_EQ(l.fields.folders(), (std::vector<FolderEntry>{{"/ok", true}}));
}

TEST(SettingsFile, FailedSaveKeepsTheOldFile) {
  test::TempTree dir;
  dir.File("Zelmor.ini", kExample);
  FormFields f;
  Settings s;
  // A save into a folder that does not exist fails and reports it.
  EXPECT_NE(SaveSettings(dir.Path("missing/Zelmor.ini"), s, f), 0);
#ifndef _WIN32
  if (::geteuid() != 0) {
    ::chmod(dir.root().c_str(), 0500);
    EXPECT_NE(SaveSettings(dir.Path("Zelmor.ini"), s, f), 0);
    ::chmod(dir.root().c_str(), 0700);
  }
#endif
  EXPECT_EQ(dir.Read("Zelmor.ini"), kExample);
  EXPECT_EQ(dir.Files(), std::vector<std::string>{"Zelmor.ini"});
}

TEST(SettingsFile, ArbitraryBytesNeverBreakTheReader) {
  std::uint32_t seed = 12345;
  for (int round = 0; round < 2000; ++round) {
    std::string data;
    const int n = static_cast<int>(seed % 200);
    for (int i = 0; i < n; ++i) {
      seed = seed * 1103515245u + 12345u;
      static const char alphabet[] = "[]=\r\n\x1a 01-+9PaFoSt\t\xff\x80";
      data += alphabet[(seed >> 16) % (sizeof alphabet - 1)];
    }
    Loaded l = Read(data);
    Loaded again = Read(WriteSettingsText(l.settings, l.fields));
    (void)again;
  }
}

}  // namespace
}  // namespace zelmor
