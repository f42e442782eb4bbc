// The contract of the file-system interface (support/FileSystemContract.h) held against
// every layer: the system's own (POSIX here, Windows under Wine), the journaling layer over
// it and the plan of a dry run; and shown to catch a layer that does not verify.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "support/FileSystemContract.h"

namespace zelmor {
namespace {

using test::Contract;
using test::JournalingLayer;
using test::NativeLayer;
using test::PlanLayer;
using test::VerificationOffLayer;

template <typename L>
class FileSystemContract : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(contract.Open()); }
  L layer;
  Contract contract{layer};
};

class LayerNames {
 public:
  template <typename L>
  static std::string GetName(int) {
    if (std::is_same_v<L, JournalingLayer>) return "Journaling";
    if (std::is_same_v<L, PlanLayer>) return "Plan";
#ifdef _WIN32
    return "Windows";
#else
    return "Posix";
#endif
  }
};

using Layers = ::testing::Types<NativeLayer, JournalingLayer, PlanLayer>;
TYPED_TEST_SUITE(FileSystemContract, Layers, LayerNames);

TYPED_TEST(FileSystemContract, NothingIsEverReplaced) { this->contract.NothingIsEverReplaced(); }
TYPED_TEST(FileSystemContract, ACopyIsNamedOnlyWhenComplete) { this->contract.ACopyIsNamedOnlyWhenComplete(); }
TYPED_TEST(FileSystemContract, IdentifyTellsTheFileAndChangesWhenItIsReplaced) {
  this->contract.IdentifyTellsTheFileAndChangesWhenItIsReplaced();
}
TYPED_TEST(FileSystemContract, RefusedNamesFailForThatFileAlone) { this->contract.RefusedNamesFailForThatFileAlone(); }
TYPED_TEST(FileSystemContract, VerificationCatchesAChangedByte) {
  // A plan writes no copy, so it has none to verify.
  if (!this->layer.ChangesTheDisk()) return;
  this->contract.VerificationCatchesAChangedByte();
}
TYPED_TEST(FileSystemContract, OnlyLeftTemporariesAreRemoved) { this->contract.OnlyLeftTemporariesAreRemoved(); }
TYPED_TEST(FileSystemContract, TimesAreTheFilesOwn) { this->contract.TimesAreTheFilesOwn(); }

// The suite catches a layer that is told to verify copies and does not: the check of
// verification fails on it.
TEST(FileSystemContractCatches, ALayerThatDoesNotVerify) {
  VerificationOffLayer layer;
  Contract contract(layer);
  ASSERT_TRUE(contract.Open());
  ::testing::TestPartResultArray failures;
  {
    ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
    contract.VerificationCatchesAChangedByte();
  }
  bool caught = false;
  for (int i = 0; i < failures.size(); ++i) {
    caught = caught || std::string(failures.GetTestPartResult(i).message()).find("kCopyDiffers") != std::string::npos;
  }
  EXPECT_TRUE(caught) << failures.size() << " failures, none of a copy that differs";
}

}  // namespace
}  // namespace zelmor
