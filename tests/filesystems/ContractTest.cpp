#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "filesystems/Mounts.h"
#include "support/FileSystemContract.h"
#include "support/TempTree.h"

// The contract of the file-system interface (support/FileSystemContract.h) on every file
// system the tests mount: what the system's own layer, the journal over it and a dry run
// promise holds where photos live, not only in the temporary folder.

namespace zelmor {
namespace {

using test::FileSystemKind;
using test::Mount;

using Check = void (test::Contract::*)();
const std::pair<const char*, Check> kChecks[] = {
    {"nothing is ever replaced", &test::Contract::NothingIsEverReplaced},
    {"a copy is named only when complete", &test::Contract::ACopyIsNamedOnlyWhenComplete},
    {"identify tells the file", &test::Contract::IdentifyTellsTheFileAndChangesWhenItIsReplaced},
    {"refused names fail for that file alone", &test::Contract::RefusedNamesFailForThatFileAlone},
    {"verification catches a changed byte", &test::Contract::VerificationCatchesAChangedByte},
    {"only left temporaries are removed", &test::Contract::OnlyLeftTemporariesAreRemoved},
    {"times are the file's own", &test::Contract::TimesAreTheFilesOwn},
};

template <typename L>
void HoldTo(const char* layerName, FileSystemKind kind, const std::string& root) {
  for (const auto& [what, check] : kChecks) {
    L layer;
    // A plan writes no copy, so it has none to verify.
    if (!layer.ChangesTheDisk() && check == &test::Contract::VerificationCatchesAChangedByte) continue;
    // What a Samba share does not keep, as the README says: a name it refuses fails with
    // an I/O error, and so, for some seconds, does every call into the share after it.
    if (kind == FileSystemKind::Samba && check == &test::Contract::RefusedNamesFailForThatFileAlone) continue;
    SCOPED_TRACE(std::string(layerName) + ": " + what);
    test::Contract contract(layer, root);
    ASSERT_TRUE(contract.Open());
    (contract.*check)();
  }
}

class FileSystemContractOn : public ::testing::TestWithParam<FileSystemKind> {};

TEST_P(FileSystemContractOn, EveryFileSystem) {
  if (const std::string why = Mount::Unavailable(GetParam()); !why.empty()) GTEST_SKIP() << why;
  test::TempTree work;
  Mount it(GetParam(), work.root());
  ASSERT_TRUE(it.Error().empty()) << it.Error();
  SCOPED_TRACE(test::KindName(GetParam()));
  HoldTo<test::NativeLayer>("the system's layer", GetParam(), it.Path());
  HoldTo<test::JournalingLayer>("the journaling layer", GetParam(), it.Path());
  HoldTo<test::PlanLayer>("the plan", GetParam(), it.Path());
}

INSTANTIATE_TEST_SUITE_P(Mounted, FileSystemContractOn,
                         ::testing::Values(FileSystemKind::Ext4, FileSystemKind::Xfs, FileSystemKind::Btrfs,
                                           FileSystemKind::Tmpfs, FileSystemKind::Overlay, FileSystemKind::ExFat,
                                           FileSystemKind::Fat32, FileSystemKind::Ntfs, FileSystemKind::Sshfs,
                                           FileSystemKind::SshfsWithoutLinks, FileSystemKind::Samba),
                         [](const ::testing::TestParamInfo<FileSystemKind>& param) {
                           std::string name;
                           for (const char c : std::string(test::KindName(param.param))) {
                             if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
                               name += c;
                             }
                           }
                           return name;
                         });

}  // namespace
}  // namespace zelmor
