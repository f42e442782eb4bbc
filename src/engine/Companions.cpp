/*
 * Groups a folder's files by the part of the name before the first dot, and works out the new
 * names a group goes under. FindCompanions buckets the files by upper-cased stem, picks a leader
 * among the taken ones and attaches the companions by index into the caller's list. Once a
 * leader's new name is settled, GroupNames carries its suffix over to each member through
 * CompanionName and resolves clashes inside the group.
 */
#include "engine/Companions.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <unordered_set>

#include "engine/AsciiCase.h"
#include "engine/DestinationNames.h"
#include "engine/platform/Platform.h"

namespace zelmor {

namespace {

struct KindOf {
  std::string_view extension;
  CompanionKind kind;
};

constexpr std::array<KindOf, 22> kKinds = {{
    {"cr2", CompanionKind::Raw},     {"cr3", CompanionKind::Raw},     {"crw", CompanionKind::Raw},
    {"nef", CompanionKind::Raw},     {"nrw", CompanionKind::Raw},     {"arw", CompanionKind::Raw},
    {"srf", CompanionKind::Raw},     {"sr2", CompanionKind::Raw},     {"dng", CompanionKind::Raw},
    {"raf", CompanionKind::Raw},     {"orf", CompanionKind::Raw},     {"rw2", CompanionKind::Raw},
    {"pef", CompanionKind::Raw},     {"srw", CompanionKind::Raw},     {"x3f", CompanionKind::Raw},
    {"3fr", CompanionKind::Raw},     {"iiq", CompanionKind::Raw},     {"rwl", CompanionKind::Raw},
    {"xmp", CompanionKind::Sidecar}, {"aae", CompanionKind::Sidecar}, {"thm", CompanionKind::Sidecar},
    {"wav", CompanionKind::Sound},
}};

// Which file of a stem leads: the lower the rank, the sooner.
int LeadRank(CompanionKind kind) {
  switch (kind) {
    case CompanionKind::None: return 0;
    case CompanionKind::Raw: return 1;
    case CompanionKind::Sidecar:
    case CompanionKind::Sound: return 2;
  }
  return 2;
}

// Without a dot, find gives npos and the whole name is the stem.
std::size_t StemEnd(std::string_view name) { return std::min(name.find('.'), name.size()); }

}  // namespace

CompanionKind CompanionKindOf(std::string_view name) {
  // The kind goes by the last dot but the stem by the first: "IMG_1.JPG.xmp" is a sidecar with the
  // stem "IMG_1".
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return CompanionKind::None;
  const std::string_view extension = name.substr(dot + 1);
  for (const KindOf& k : kKinds) {
    if (EqualsIgnoreAsciiCase(extension, k.extension)) return k.kind;
  }
  return CompanionKind::None;
}

std::string_view NameStem(std::string_view name) { return name.substr(0, StemEnd(name)); }

bool MayHoldCompanions(const std::vector<std::string_view>& names) {
  return std::any_of(names.begin(), names.end(),
                     [](std::string_view n) { return CompanionKindOf(n) != CompanionKind::None; });
}

FolderCompanions FindCompanions(const std::vector<std::string_view>& names, const std::vector<bool>& file,
                                const std::vector<bool>& taken) {
  FolderCompanions out;
  // Sized before the early return, because Leads and Follows index it even when there are no
  // groups.
  out.groupOf.assign(names.size(), FolderCompanions::kNone);
  if (!MayHoldCompanions(names)) return out;
  // The files of each stem, in walk order, the stem upper-cased.
  std::unordered_map<std::string, std::vector<std::size_t>> stems;
  std::vector<std::string> order;  // stems as first met, so that groups come in walk order
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!file[i]) continue;
    const std::string_view stem = NameStem(names[i]);
    if (stem.empty()) continue;
    std::string key(stem);
    std::transform(key.begin(), key.end(), key.begin(), AsciiUpper);
    auto [it, added] = stems.try_emplace(key);
    if (added) order.push_back(key);
    it->second.push_back(i);
  }
  for (const std::string& key : order) {
    const std::vector<std::size_t>& files = stems[key];
    if (files.size() < 2) continue;
    std::size_t leader = SIZE_MAX;
    // One above the highest LeadRank, so the first taken file becomes the leader; the strict
    // comparison below then keeps the earlier of equals.
    int best = 3;
    for (const std::size_t i : files) {
      if (!taken[i]) continue;
      const int rank = LeadRank(CompanionKindOf(names[i]));
      if (rank < best) {
        best = rank;
        leader = i;
      }
    }
    // None of the files is taken, so the companions have nothing to follow and stay ungrouped.
    if (leader == SIZE_MAX) continue;
    CompanionGroup group;
    group.leader = leader;
    for (const std::size_t i : files) {
      // With IMG_1.CR2, IMG_1.JPG and IMG_1.HEIC all taken, the ranks are 1, 0, 0: the JPG leads,
      // the CR2 joins it, and the HEIC, of kind None, keeps kNone.
      if (i != leader && CompanionKindOf(names[i]) != CompanionKind::None) group.members.push_back(i);
    }
    if (group.members.empty()) continue;
    const auto index = static_cast<std::uint32_t>(out.groups.size());
    out.groupOf[leader] = index;
    for (const std::size_t i : group.members) out.groupOf[i] = index;
    out.groups.push_back(std::move(group));
  }
  return out;
}

std::string CompanionName(std::string_view member, std::string_view leader, std::string_view chosen) {
  const std::size_t memberStem = StemEnd(member);
  const std::size_t leaderStem = StemEnd(leader);
  const std::size_t chosenStem = StemEnd(chosen);
  std::string name;
  // Leader IMG000412.JPG chosen as IMG000412[0].JPG: the stems end at 9 and 12, so "[0]" is
  // carried over and img000412.cr2 becomes img000412[0].cr2. When the leader's name is unchanged,
  // the suffix is empty.
  if (chosenStem >= leaderStem && chosen.substr(0, leaderStem) == leader.substr(0, leaderStem)) {
    // A suffix added after the stem: the member keeps its own stem, in its own letter case.
    name = member.substr(0, memberStem);
    name += chosen.substr(leaderStem, chosenStem - leaderStem);
  } else {
    // The stem's own "[k]" was replaced: the member's stem, the same but for letter case,
    // becomes the leader's.
    name = chosen.substr(0, chosenStem);
  }
  name += member.substr(memberStem);
  return name;
}

std::vector<std::string> GroupNames(const std::vector<std::string>& own, std::string_view leader,
                                    const std::string& chosen, const std::function<bool(const std::string&)>& taken) {
  std::vector<std::string> names{chosen};
  // Holds the case-folded names given out so far in this group, starting with the leader's, so
  // that names differing only in case count as equal.
  std::unordered_set<std::string> folded{platform::FoldedCase(chosen)};
  for (std::size_t k = 1; k < own.size(); ++k) {
    std::string name = CompanionName(own[k], leader, chosen);
    if (folded.count(platform::FoldedCase(name)) != 0) {
      // Here taken is asked only about replacement candidates; a name that clashes with none in
      // the group is kept without asking it.
      const ChosenSuffix suffix = MakeUniqueName(name, 0, nullptr, [&](const std::string& candidate) {
        return folded.count(platform::FoldedCase(candidate)) != 0 || taken(candidate);
      });
      if (suffix.error != 0) return {};
    }
    folded.insert(platform::FoldedCase(name));
    names.push_back(std::move(name));
  }
  return names;
}

}  // namespace zelmor
