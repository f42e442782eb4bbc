/*
 * Pins down how a destination name is built and how a taken name is turned into a free one.
 * BuildDestPath writes its result behind the folder part of params.DestPath, using prefix and
 * serial or the source's own name, with a numbered sub-folder when PartSize is set. MakeUniqueName
 * edits a path in place, probing it through a file system and counting a bracketed suffix up until
 * a name is free. Its probes are relative to an open folder, so each of its tests opens one first.
 * The last test swaps the real file system for a plan, whose files exist in memory alone.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "engine/DestinationNames.h"
#include "engine/platform/Platform.h"
#include "engine/fs/NativeFileSystem.h"
#include "engine/fs/PlanFileSystem.h"
#include "support/TempTree.h"

namespace zelmor {
namespace {

// The suffix goes before the first dot of the name, so "a.tar.gz" becomes "a[0].tar.gz". Digits in
// brackets just before that dot are counted on from: "[3]" gives "[4]", while "[03]" gives "[3]",
// a different name that is still free. "[-1]" and the eleven-digit number are treated as plain
// text and get a suffix of their own, yet 2147483647 still steps to 2147483648 without wrapping.
TEST(MakeUniqueName, SuffixTable) {
  const struct {
    std::vector<std::string> existing;
    std::string wanted;
    std::string result;
  } cases[] = {
      {{}, "IMG000042.JPG", "IMG000042.JPG"},
      {{"IMG000042.JPG"}, "IMG000042.JPG", "IMG000042[0].JPG"},
      {{"IMG000042.JPG", "IMG000042[0].JPG"}, "IMG000042.JPG", "IMG000042[1].JPG"},
      {{"a.tar.gz"}, "a.tar.gz", "a[0].tar.gz"},
      {{"pic.x_000001.jpg"}, "pic.x_000001.jpg", "pic[0].x_000001.jpg"},
      {{"photo[3].jpg"}, "photo[3].jpg", "photo[4].jpg"},
      {{"photo[03].jpg"}, "photo[03].jpg", "photo[3].jpg"},
      {{"photo[].jpg"}, "photo[].jpg", "photo[0].jpg"},
      {{"photo[-1].jpg"}, "photo[-1].jpg", "photo[-1][0].jpg"},
      {{"README"}, "README", "README[0]"},
      {{"x[7]"}, "x[7]", "x[8]"},
      {{".jpg"}, ".jpg", "[0].jpg"},
      {{"[3].jpg"}, "[3].jpg", "[4].jpg"},
      {{"p[99999999999].jpg"}, "p[99999999999].jpg", "p[99999999999][0].jpg"},
      {{"p[2147483647].jpg"}, "p[2147483647].jpg", "p[2147483648].jpg"},
      {{"写真.jpg"}, "写真.jpg", "写真[0].jpg"},
  };
  for (const auto& c : cases) {
    test::TempTree tree;
    for (const auto& name : c.existing) tree.File(name);
    fs::NativeFileSystem fs;
    fs::Dir dir = fs::kNoDir;
    ASSERT_EQ(fs.OpenFolder(fs::kCurrentDir, tree.root(), true, dir), 0);
    // Declared after fs and therefore destroyed before it, while the file system it was given
    // still exists.
    fs::FolderHandle handle(fs, dir);
    // As the walk uses it: a head, then the part probed relative to the folder.
    std::string path = tree.root() + "/" + c.wanted;
    // The offset is the index of the first character after the slash: with a root of 6 characters
    // it is 7.
    MakeUniqueName(fs, dir, path, tree.root().size() + 1);
    EXPECT_EQ(path, tree.root() + "/" + c.result) << c.wanted;
    // Renaming in place: a bare name.
    std::string bare = c.wanted;
    // The first call created nothing, so this one meets the same folder and must arrive at the
    // same suffix.
    MakeUniqueName(fs, dir, bare, 0);
    EXPECT_EQ(bare, c.result);
  }
}

// A name counts as taken by whatever entry holds it. A link to a missing target would look free to
// a check that follows links, and the later move or copy would then collide with it. The third
// case shows that the suffix lands in the last path component, not in "sub".
TEST(MakeUniqueName, FoldersAndDanglingLinksTakeNames) {
  ZELMOR_SKIP_WITHOUT_LINKS();
  test::TempTree tree;
  tree.Folder("a.jpg");
  tree.Link("b.jpg", "nowhere");
  tree.File("sub/c.jpg");
  fs::NativeFileSystem fs;
  fs::Dir dir = fs::kNoDir;
  ASSERT_EQ(fs.OpenFolder(fs::kCurrentDir, tree.root(), true, dir), 0);
  fs::FolderHandle handle(fs, dir);
  for (const auto& [wanted, result] : std::vector<std::pair<std::string, std::string>>{
           {"a.jpg", "a[0].jpg"}, {"b.jpg", "b[0].jpg"}, {"sub/c.jpg", "sub/c[0].jpg"}}) {
    std::string path = wanted;
    MakeUniqueName(fs, dir, path, 0);
    EXPECT_EQ(path, result);
  }
}

// DestPath holds a fixed head, the folder with its slash, and DestTail is that head's length.
// BuildDestPath replaces what lies behind DestTail, so one fixture can build many names in a row
// and Tail() shows just the latest.
class BuildDestPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    params.Prefix = "IMG";
    params.NameFormat = BuildNameFormat(6);
    params.DestPath = tree.root() + "/";
    params.DestTail = params.DestPath.size();
  }
  std::string Tail() const { return params.DestPath.substr(params.DestTail); }

  test::TempTree tree;
  Settings settings;
  RunParameters params;
};

TEST_F(BuildDestPathTest, SerialNamesKeepTheExtensionsCase) {
  params.SerialNo = 42;
  const std::string name = "DSC_0001.JPG";
  // The last argument is the index of the dot where the extension starts; from there on the text
  // is kept byte for byte. In "a.b.Png" below it is 3, so "a.b" is dropped and ".Png" stays.
  ASSERT_EQ(BuildDestPath(settings, params, name, name.rfind('.')), 0);
  EXPECT_EQ(Tail(), "IMG000042.JPG");
  params.NameFormat = BuildNameFormat(0);
  params.SerialNo = -7;
  ASSERT_EQ(BuildDestPath(settings, params, "a.b.Png", 3), 0);
  EXPECT_EQ(Tail(), "IMG-7.Png");
}

// Serial names are written as the name format says, for every serial and digit count:
// the sign before the zeros, no zeros where the number fills the width.
TEST_F(BuildDestPathTest, SerialNamesAreWhatTheFormatSays) {
  // The digit count is a minimum width that includes the sign: -42 in 6 gives "-00042". A longer
  // number is written whole, as with -1234 in 3. A negative count pads on the right with spaces,
  // so -4 and 5 give "5" and three spaces. The smallest 32-bit value is written as a subtraction
  // because 2147483648 does not fit an int.
  const struct {
    std::int32_t digits, serial;
    std::string prefix, tail;
  } cases[] = {{6, 0, "IMG", "IMG000000.jpg"},
               {6, 123456, "IMG", "IMG123456.jpg"},
               {6, 1234567, "IMG", "IMG1234567.jpg"},
               {6, -42, "IMG", "IMG-00042.jpg"},
               {3, -1234, "", "-1234.jpg"},
               {0, 7, "P", "P7.jpg"},
               {1, 0, "P", "P0.jpg"},
               {12, 2147483647, "x", "x002147483647.jpg"},
               {12, -2147483647 - 1, "x", "x-02147483648.jpg"},
               {-4, 5, "L", "L5   .jpg"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tail);
    params.NameFormat = BuildNameFormat(c.digits);
    params.Prefix = c.prefix;
    params.SerialNo = c.serial;
    ASSERT_EQ(BuildDestPath(settings, params, "DSC_1.jpg", 5), 0);
    EXPECT_EQ(Tail(), c.tail);
  }
}

TEST_F(BuildDestPathTest, NumberedSubFolders) {
  // The folder is the serial divided by PartSize, in six digits: 13 / 10 gives "000001", and
  // 10000000 / 10 needs seven digits and is not cut. Numbering 0 keeps the source's own name as
  // the last part.
  params.PartSize = 10;
  settings.Numbering = 0;
  const struct {
    std::int32_t serial;
    std::string tail;
  } cases[] = {{0, "000000/x.jpg"},        {9, "000000/x.jpg"},          {13, "000001/x.jpg"},
               {20, "000002/x.jpg"},       {10000000, "1000000/x.jpg"}, {-10, "-00001/x.jpg"}};
  for (const auto& c : cases) {
    params.SerialNo = c.serial;
    ASSERT_EQ(BuildDestPath(settings, params, "x.jpg", 1), 0);
    EXPECT_EQ(Tail(), platform::NativeSeparators(c.tail));
  }
}

TEST_F(BuildDestPathTest, NamesTooLongAreRefusedNotCut) {
  // A huge width must come back as an error too, not as an attempt to use such a name.
  params.NameFormat = BuildNameFormat(1000000000);
  EXPECT_EQ(BuildDestPath(settings, params, "x.jpg", 1), ENAMETOOLONG);
  params.NameFormat = BuildNameFormat(6);
  params.Prefix = std::string(246, 'p');  // 246 + 6 + ".jpg" = 256 bytes
  EXPECT_EQ(BuildDestPath(settings, params, "x.jpg", 1), ENAMETOOLONG);
  // 245 + 6 + 4 = 255 bytes, the longest name accepted here.
  params.Prefix = std::string(245, 'p');
  EXPECT_EQ(BuildDestPath(settings, params, "x.jpg", 1), 0);
}

// A plan finds a name taken exactly when the destination's file system, holding the
// planned file, would: names that differ only in case meet where it ignores case.
TEST(MakeUniqueName, APlanComparesNamesAsTheDestinationDoes) {
  const struct {
    const char* made;
    const char* probed;
  } cases[] = {{"img_1.jpg", "IMG_1.JPG"}, {"IMG_1.JPG", "img_1.jpg"}, {"a.jpg", "a.jpg"}, {"a.jpg", "b.jpg"},
               {"Photo.JPEG", "pHOTO.jpeg"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.made) + " then " + c.probed);
    // The file system's own answer, with the file really there.
    test::TempTree real;
    real.File(std::string("dest/") + c.made, "x");
    fs::NativeFileSystem native;
    // This answer depends on the machine for the pairs that differ in case, so it is measured
    // rather than written into the table.
    const bool taken = native.IsTaken(fs::kCurrentDir, real.Path(std::string("dest/") + c.probed));
    // The plan's, with the file only planned: also in a folder that is planned too.
    test::TempTree tree;
    tree.File("src.jpg");
    tree.Folder("dest");
    fs::PlanFileSystem plan;
    fs::Dir dest = fs::kNoDir;
    ASSERT_EQ(plan.OpenFolder(fs::kCurrentDir, tree.Path("dest"), true, dest), 0);
    fs::FolderHandle handle(plan, dest);
    fs::FileIdentity id;
    // The copy is recorded in the plan and the folder on disk stays empty, so a later "taken" can
    // come from the plan's own record alone.
    ASSERT_EQ(plan.Copy(fs::kCurrentDir, tree.Path("src.jpg"), dest, c.made, id), 0);
    EXPECT_EQ(plan.IsTaken(dest, c.probed), taken);
    ASSERT_EQ(plan.MakeFolder(dest, "000001"), 0);
    const std::string sub = std::string("000001") + platform::kSeparator;
    ASSERT_EQ(plan.Copy(fs::kCurrentDir, tree.Path("src.jpg"), dest, sub + c.made, id), 0);
    EXPECT_EQ(plan.IsTaken(dest, sub + c.probed), taken);
    std::string name = sub + c.probed;
    MakeUniqueName(plan, dest, name, 0);
    // The name may change exactly when it was taken; a suffix on a free name would be as wrong as
    // none on a taken one.
    EXPECT_EQ(name == sub + c.probed, !taken) << name;
  }
}

}  // namespace
}  // namespace zelmor
