#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zelmor {

// What a file is beside a photo of the same name, by its extension (the text after its
// last dot, in any letter case): a camera's RAW, a sidecar an editor or a phone writes
// (xmp, aae, thm), a sound memo (wav), or none of these.
enum class CompanionKind : std::uint8_t { None, Raw, Sidecar, Sound };
CompanionKind CompanionKindOf(std::string_view name);

// The part of a name before its first dot: files that share it (in any letter case) are
// one shot's files.
std::string_view NameStem(std::string_view name);

// A taken file and the files of its folder that go with it.
struct CompanionGroup {
  std::size_t leader = 0;
  std::vector<std::size_t> members;  // in walk order, the leader not among them
};

// The groups of one folder's files. A file the run takes leads the files of the same
// stem whose kind is a companion's; among the taken files of one stem, a photo of any
// other kind (the JPEG) leads before a RAW, and a RAW before a sidecar or a sound memo,
// ties in walk order. A companion goes with its leader whether or not the run would
// take it on its own; a second photo of the same stem (IMG_1.JPG beside IMG_1.HEIC)
// is no companion and is taken on its own. A stem of no letters (".xmp") groups nothing.
struct FolderCompanions {
  std::vector<CompanionGroup> groups;
  // Per entry: the group it belongs to, as leader or member; kNone when it is in none.
  static constexpr std::uint32_t kNone = UINT32_MAX;
  std::vector<std::uint32_t> groupOf;

  bool Empty() const { return groups.empty(); }
  bool Leads(std::size_t entry) const {
    return groupOf[entry] != kNone && groups[groupOf[entry]].leader == entry;
  }
  bool Follows(std::size_t entry) const {
    return groupOf[entry] != kNone && groups[groupOf[entry]].leader != entry;
  }
};

// Whether a folder of these names may hold a group at all: a cheap look, so that a folder
// without any RAW, sidecar or sound memo costs nothing more.
bool MayHoldCompanions(const std::vector<std::string_view>& names);

// Groups a folder's entries, given in walk order: `file` says which entries are files,
// `taken` which of them the run takes on their own (by extension and date).
FolderCompanions FindCompanions(const std::vector<std::string_view>& names, const std::vector<bool>& file,
                                const std::vector<bool>& taken);

// A companion's new name: its own new name `member` (the serial name with everything
// after its stem kept), given the suffix that its leader's new name `leader` was given
// to become `chosen` (the same "[n]" for the whole group; `chosen` equal to `leader` when
// the leader's name was free).
std::string CompanionName(std::string_view member, std::string_view leader, std::string_view chosen);

// The names a group's files go under once its leader's new name is `chosen`: `chosen`
// first, then each member's CompanionName (its own new name `own[k]`; `own[0]` is not
// looked at). A member whose name would be an earlier file's of the group but for the
// case of its letters (IMG_1.CR2 and img_1.cr2 both become IMG000412.CR2 in some case)
// is given the next name the suffix rules find free of the group and of `taken`
// (IMG000412[0].cr2): on a file system that ignores case they would be one file, so
// such a group could never go whole. Empty when no such name is free.
std::vector<std::string> GroupNames(const std::vector<std::string>& own, std::string_view leader,
                                    const std::string& chosen, const std::function<bool(const std::string&)>& taken);

}  // namespace zelmor
