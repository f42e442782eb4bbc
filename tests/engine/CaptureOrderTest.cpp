/*
 * Gathers files, each with an optional date, a folder number and a list of names, into a
 * CaptureOrder, sorts it and reads the records back by position. The first test checks placing
 * against a table of walks; the second checks that a group keeps its names in the order given and
 * that files are counted over whole groups. In both, Sort comes after the last Gather and before
 * the first At.
 */
#include "engine/CaptureOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zelmor {
namespace {

TEST(CaptureOrder, FilesArePlacedByDateTiesInWalkOrderUndatedLastEachWithItsCompanions) {
  struct File {
    std::optional<std::int64_t> when;
    std::uint32_t folder;
    std::vector<std::string> names;
  };
  struct Case {
    const char* what;
    std::vector<File> walked;             // in walk order
    std::vector<std::string> placed;      // the first name of each, as placed
  };
  // In the tie case z.jpg precedes a.jpg though its folder number and name are both greater, so
  // only walk order decides. INT64_MAX - 1 and 0 are still dates, so both go before the undated
  // files.
  const std::vector<Case> cases = {
      {"by date", {{30, 0, {"c.jpg"}}, {10, 0, {"a.jpg"}}, {20, 1, {"b.jpg"}}}, {"a.jpg", "b.jpg", "c.jpg"}},
      {"ties in walk order", {{10, 1, {"z.jpg"}}, {10, 0, {"a.jpg"}}, {5, 2, {"m.jpg"}}}, {"m.jpg", "z.jpg", "a.jpg"}},
      {"undated last, in walk order",
       {{std::nullopt, 0, {"u1.jpg"}}, {INT64_MAX - 1, 0, {"late.jpg"}}, {std::nullopt, 0, {"u2.jpg"}}, {0, 0, {"early.jpg"}}},
       {"early.jpg", "late.jpg", "u1.jpg", "u2.jpg"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CaptureOrder order;
    for (const File& f : c.walked) {
      std::vector<const std::string*> names;
      for (const std::string& n : f.names) names.push_back(&n);
      order.Gather(f.when, f.folder, names);
    }
    order.Sort();
    ASSERT_EQ(order.size(), c.walked.size());
    std::vector<std::string> placed;
    for (std::size_t i = 0; i < order.size(); ++i) {
      const CaptureOrder::Gathered g = order.At(i);
      placed.push_back(g.names.front());
      // Its record comes back whole: its date, its folder.
      const auto it = std::find_if(c.walked.begin(), c.walked.end(), [&](const File& f) { return f.names == g.names; });
      // The lookup by names is unambiguous because no two files of a case share them; the
      // assertion guards the dereferences below.
      ASSERT_NE(it, c.walked.end());
      EXPECT_EQ(g.when, it->when);
      EXPECT_EQ(g.folder, it->folder);
    }
    EXPECT_EQ(placed, c.placed);
  }
}

TEST(CaptureOrder, AGroupComesBackWithItsCompanionsAndAStopCountsThemAll) {
  CaptureOrder order;
  const std::string photo = "IMG_1.JPG", raw = "IMG_1.CR2", xmp = "IMG_1.xmp", other = "IMG_2.JPG";
  order.Gather(20, 3, {&photo, &raw, &xmp});
  order.Gather(10, 3, {&other});
  order.Sort();
  EXPECT_EQ(order.At(0).names, (std::vector<std::string>{"IMG_2.JPG"}));
  EXPECT_EQ(order.At(1).names, (std::vector<std::string>{"IMG_1.JPG", "IMG_1.CR2", "IMG_1.xmp"}));
  // From position 0 that is 1 + 3 names, from 1 the three of the later group; position 2 equals
  // size() and gives 0.
  EXPECT_EQ(order.FilesFrom(0), 4u);
  EXPECT_EQ(order.FilesFrom(1), 3u);
  EXPECT_EQ(order.FilesFrom(2), 0u);
  order.Clear();
  EXPECT_EQ(order.size(), 0u);
}

}  // namespace
}  // namespace zelmor
