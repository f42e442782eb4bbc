#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "engine/RunParameters.h"
#include "engine/Settings.h"
#include "engine/fs/FileSystem.h"

namespace zelmor {

// The longest name a folder entry may have; a longer one is refused for its file, never cut.
inline constexpr std::size_t kMaxNameBytes = 255;

// The pattern of serial names for a digit count: "%s%06d.%s" for 6.
std::string BuildNameFormat(std::int32_t order);

// Number of the numbered sub-folder that holds the file with this serial. partSize must
// not be 0.
std::int64_t FolderNumber(std::int32_t serial, std::int32_t partSize);
// "%06d" of a folder number.
std::string FolderName(std::int64_t number);

// Writes the destination of the file `name` (whose last dot is at `ext`) into
// params.DestPath from DestTail on: its numbered sub-folder, if any, and its name.
// Returns 0, or ENAMETOOLONG when the new name would be longer than a name may be.
int BuildDestPath(const Settings& settings, RunParameters& params, std::string_view name, std::size_t ext);

// What a run has learned about names in its destination that were found taken: the
// names themselves, and for each name part the run of suffix numbers known to be taken,
// so that a name that collides again is not probed from its first suffix anew. Only
// names that collided are kept. Valid while nothing but the run itself changes the
// destination, so it serves extraction, never renaming in place.
class SuffixMemory {
 public:
  bool PlainTaken(const std::string& path) const { return plain_.count(path) != 0; }
  void NotePlainTaken(const std::string& path) { plain_.insert(path); }
  // The first suffix number worth probing for `key` when the rules start at `from`.
  std::int64_t Skip(const std::string& key, std::int64_t from) const;
  // The numbers from..to (inclusive) are taken.
  void NoteTaken(const std::string& key, std::int64_t from, std::int64_t to);

 private:
  std::unordered_set<std::string> plain_;
  std::unordered_map<std::string, std::pair<std::int64_t, std::int64_t>> taken_;  // [first, last]
};

// The suffix MakeUniqueName chose: the number, and the key under which a SuffixMemory
// keeps it. No suffix (the name was free as it was): number -1.
struct ChosenSuffix {
  std::string key;
  std::int64_t number = -1;
  // 0, or why no name was chosen: ECANCELED when a stop was asked for, EEXIST when every
  // suffix up to kMaxSuffixTries was taken.
  int error = 0;
};

// How many suffixed names one file tries at most: a search that never finds a free name
// ends with a failure for its file instead of running on.
inline constexpr std::int64_t kMaxSuffixTries = 100000;

// Changes the name part of `path` (the text after its last separator) by a "[n]" suffix
// before its first dot until `taken` says that nothing answers to it. `taken` gets the
// part of `path` from `tail` on. A run answers by attempting its operation on the name:
// no operation replaces anything, so a name found free is at once the run's, and a name
// taken in the meantime by someone else is simply probed past. `stopped`, when given, is
// asked before each try: a run that is asked to stop does not go on probing.
ChosenSuffix MakeUniqueName(std::string& path, std::size_t tail, SuffixMemory* memory,
                            const std::function<bool(const std::string&)>& taken,
                            const std::function<bool()>& stopped = {});
// The same, probing names with `fs` relative to `base`.
ChosenSuffix MakeUniqueName(fs::FileSystem& fs, fs::Dir base, std::string& path, std::size_t tail,
                            SuffixMemory* memory = nullptr);

}  // namespace zelmor
