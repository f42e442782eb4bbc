// Windows only: the settings file in the system's ANSI code page, as older files were
// written, and in UTF-8 with a byte-order mark when a text does not fit the code page.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/platform/Platform.h"
#include "engine/platform/WindowsText.h"
#include "settings/FormValues.h"
#include "settings/SettingsFile.h"
#include "support/TempTree.h"

namespace zelmor {
namespace {

std::string InCodePage(UINT codePage, const std::string& utf8) {
  const std::wstring wide = platform::Wide(utf8);
  const int n = ::WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
  return out;
}

// The ctest entry that runs this under Wine with a Japanese locale says which code page
// it must find; elsewhere the test runs only where the system's code page is 932.
void RequireShiftJis() {
  const char* expected = std::getenv("ZELMOR_EXPECT_CODE_PAGE");
  if (expected != nullptr) {
    ASSERT_EQ(::GetACP(), static_cast<UINT>(std::atoi(expected)));
  } else if (::GetACP() != 932) {
    GTEST_SKIP() << "the ANSI code page is " << ::GetACP() << ", not 932";
  }
}

TEST(SettingsCodePage, ShiftJisFileReadsAndWritesBackByteForByte) {
  RequireShiftJis();
  if (testing::Test::IsSkipped() || testing::Test::HasFatalFailure()) return;
  FormFields fields;
  fields.SetText(EditField::Prefix, "写真");
  fields.SetText(EditField::Extensions, "jpg;jpeg");
  fields.SetText(EditField::Destination, "D:\\整理済み\\表示");
  fields.AppendFolder("C:\\写真\\旅行", true);
  fields.AppendFolder("E:\\ソニー\\DCIM", false);
  const std::string file = InCodePage(932, WriteSettingsText(Settings{}, fields));
  // Shift-JIS indeed: the second byte of 表 and ソ is a backslash.
  ASSERT_NE(file.find("\x95\\\x8e\xa6"), std::string::npos);
  ASSERT_NE(file.find("\x83\\\x83j\x81["), std::string::npos);
  test::TempTree tree;
  tree.File("Zelmor.ini", file);
  Settings settings;
  FormFields read;
  ASSERT_TRUE(LoadSettings(tree.Path("Zelmor.ini"), settings, read));
  EXPECT_EQ(read.Text(EditField::Prefix), "写真");
  EXPECT_EQ(read.Text(EditField::Destination), "D:\\整理済み\\表示");
  EXPECT_EQ(read.folders(), (std::vector<FolderEntry>{{"C:\\写真\\旅行", true}, {"E:\\ソニー\\DCIM", false}}));
  ASSERT_EQ(SaveSettings(tree.Path("Zelmor.ini"), settings, read), 0);
  EXPECT_EQ(tree.Read("Zelmor.ini"), file);
}

TEST(SettingsCodePage, ATextOutsideTheCodePageIsWrittenAsUtf8WithItsMark) {
  FormFields fields;
  // No ANSI code page has both of these.
  fields.AppendFolder("C:\\Fotos\\Zoë\\写真", true);
  test::TempTree tree;
  Settings settings;
  ASSERT_EQ(SaveSettings(tree.Path("Zelmor.ini"), settings, fields), 0);
  const std::string bytes = tree.Read("Zelmor.ini");
  EXPECT_EQ(bytes.substr(0, 3), "\xef\xbb\xbf");
  EXPECT_EQ(bytes.substr(3), WriteSettingsText(settings, fields));
  Settings again;
  FormFields read;
  ASSERT_TRUE(LoadSettings(tree.Path("Zelmor.ini"), again, read));
  EXPECT_EQ(read.folders(), (std::vector<FolderEntry>{{"C:\\Fotos\\Zoë\\写真", true}}));
  // A mark before bytes that are no UTF-8 does not make them UTF-8: the code page reads them.
  tree.File("Other.ini", std::string("\xef\xbb\xbf\r\n[Folders]\r\n1C:\\\xff\r\n"));
  FormFields other;
  ASSERT_TRUE(LoadSettings(tree.Path("Other.ini"), again, other));
  ASSERT_EQ(other.folders().size(), 1u);
  EXPECT_NE(other.folders()[0].text, "C:\\\xff");
}

TEST(SettingsCodePage, AUtf8FileWithoutItsMarkIsReadAsUtf8AndKeepsItsTexts) {
  // As another program writes it; 旅行 and 写真 are valid UTF-8 whatever the code page.
  const std::string file = "[Parameter]\r\nnInit=7\r\n[Strings]\r\n旅行\r\njpg\r\nD:\\写真\r\n[Folders]\r\n1C:\\旅行\\写真\r\n";
  test::TempTree tree;
  tree.File("Zelmor.ini", file);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "as written by the other program" : "as saved back");
    Settings settings;
    FormFields read;
    ASSERT_TRUE(LoadSettings(tree.Path("Zelmor.ini"), settings, read));
    EXPECT_EQ(read.Text(EditField::Prefix), "旅行");
    EXPECT_EQ(read.Text(EditField::Destination), "D:\\写真");
    EXPECT_EQ(read.folders(), (std::vector<FolderEntry>{{"C:\\旅行\\写真", true}}));
    EXPECT_EQ(settings.nInit, 7);
    std::string keptAs = "unset";
    ASSERT_EQ(SaveSettings(tree.Path("Zelmor.ini"), settings, read, &keptAs), 0);
    // Nothing was unreadable, so nothing is kept.
    EXPECT_EQ(keptAs, "");
  }
  EXPECT_FALSE(tree.Exists("Zelmor.ini.original"));
}

TEST(SettingsCodePage, AFileThatDoesNotReadWhollyIsKeptBeforeItIsWritten) {
  RequireShiftJis();
  if (testing::Test::IsSkipped() || testing::Test::HasFatalFailure()) return;
  // Neither Shift-JIS nor UTF-8: 0x80 and 0xFF are characters of neither.
  const std::string file = "[Strings]\r\nIMG\r\njpg\r\n\r\n[Folders]\r\n1C:\\\x80\xff\r\n1" +
                           InCodePage(932, "C:\\写真") + "\r\n";
  test::TempTree tree;
  tree.File("Zelmor.ini", file);
  tree.File("Zelmor.ini.original", "kept by someone before");
  Settings settings;
  FormFields read;
  ASSERT_TRUE(LoadSettings(tree.Path("Zelmor.ini"), settings, read));
  ASSERT_EQ(read.folders().size(), 2u);
  EXPECT_EQ(read.folders()[1].text, "C:\\写真");
  std::string keptAs;
  ASSERT_EQ(SaveSettings(tree.Path("Zelmor.ini"), settings, read, &keptAs), 0);
  // The file as it was stays beside the new one, under a name no earlier file had.
  EXPECT_EQ(keptAs, tree.Path("Zelmor.ini.original-2"));
  EXPECT_EQ(tree.Read("Zelmor.ini.original-2"), file);
  EXPECT_EQ(tree.Read("Zelmor.ini.original"), "kept by someone before");
  EXPECT_NE(tree.Read("Zelmor.ini"), file);
  // The new file reads wholly: a later save keeps nothing more.
  ASSERT_EQ(SaveSettings(tree.Path("Zelmor.ini"), settings, read, &keptAs), 0);
  EXPECT_EQ(keptAs, "");
  EXPECT_EQ(tree.Files(), (std::vector<std::string>{"Zelmor.ini", "Zelmor.ini.original", "Zelmor.ini.original-2"}));
}

}  // namespace
}  // namespace zelmor
