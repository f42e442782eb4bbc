#include "engine/DestinationNames.h"

#include <cerrno>
#include <cstdint>
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string_view>

#include "engine/platform/Platform.h"

namespace zelmor {

std::string BuildNameFormat(std::int32_t order) {
  // Only the digit count goes into the format, never user text.
  char format[32];
  std::snprintf(format, sizeof format, "%%s%%0%dd.%%s", order);
  return format;
}

std::int64_t FolderNumber(std::int32_t serial, std::int32_t partSize) {
  // 64-bit: INT32_MIN / -1 does not fit 32 bits.
  return static_cast<std::int64_t>(serial) / partSize;
}

std::string FolderName(std::int64_t number) {
  char text[32];
  if (number < 0) {
    std::snprintf(text, sizeof text, "%06lld", static_cast<long long>(number));
    return text;
  }
  // Once per file: without the cost of a format.
  const auto end = std::to_chars(text, text + sizeof text, number).ptr;
  std::string name;
  if (end - text < 6) name.assign(static_cast<std::size_t>(6 - (end - text)), '0');
  name.append(text, static_cast<std::size_t>(end - text));
  return name;
}

namespace {

// The field width of a name format's serial ("%s%0<width>d.%s"), saturated: a width past
// the longest name is refused before any formatting, as some C libraries build the whole
// padded field on the stack even to measure it.
std::size_t SerialWidth(std::string_view format) {
  std::size_t at = format.find("%0");
  if (at == std::string_view::npos) return 0;
  at += 2;
  while (at < format.size() && format[at] == '-') ++at;
  std::size_t width = 0;
  for (; at < format.size() && format[at] >= '0' && format[at] <= '9'; ++at) {
    width = std::min<std::size_t>(width * 10 + static_cast<std::size_t>(format[at] - '0'), kMaxNameBytes + 1);
  }
  return width;
}

// The name a format "%s%0<width>d.%s" gives, without the cost of a format on every file:
// the prefix, the serial with its sign first and zeros after it up to the width, a dot
// and the extension, as snprintf writes them. -1 for a format of another shape, 0 for a
// name longer than a name may be, else the name's length.
int PlainSerialName(std::string_view format, const char* prefix, std::int32_t serial, std::string_view extension,
                    char (&out)[kMaxNameBytes + 1]) {
  constexpr std::string_view head = "%s%0", tail = "d.%s";
  if (format.size() < head.size() + tail.size() || format.substr(0, head.size()) != head ||
      format.substr(format.size() - tail.size()) != tail) {
    return -1;
  }
  std::size_t width = 0;
  for (const char c : format.substr(head.size(), format.size() - head.size() - tail.size())) {
    if (c < '0' || c > '9') return -1;
    width = std::min<std::size_t>(width * 10 + static_cast<std::size_t>(c - '0'), kMaxNameBytes + 1);
  }
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, static_cast<std::int64_t>(serial)).ptr;
  std::string_view number(digits, static_cast<std::size_t>(end - digits));
  const std::string_view sign = serial < 0 ? number.substr(0, 1) : std::string_view();
  number.remove_prefix(sign.size());
  const std::string_view start(prefix);
  const std::size_t zeros = width > sign.size() + number.size() ? width - sign.size() - number.size() : 0;
  const std::size_t length = start.size() + sign.size() + zeros + number.size() + 1 + extension.size();
  if (length > kMaxNameBytes) return 0;
  char* at = std::copy(start.begin(), start.end(), out);
  at = std::copy(sign.begin(), sign.end(), at);
  at = std::fill_n(at, zeros, '0');
  at = std::copy(number.begin(), number.end(), at);
  *at++ = '.';
  std::copy(extension.begin(), extension.end(), at);
  return static_cast<int>(length);
}

int AppendDestPath(RunParameters& params, std::string_view newName) {
  params.DestPath.resize(params.DestTail);
  // Folders by date are numbered within each date's folder, not by the serial.
  if (params.PartSize != 0 && params.Layout == FolderLayout::Numbered) {
    params.DestPath += FolderName(FolderNumber(params.SerialNo, params.PartSize));
    params.DestPath += platform::kSeparator;
  }
  params.DestPath += newName;
  return 0;
}

}  // namespace

int BuildDestPath(const Settings& settings, RunParameters& params, std::string_view name, std::size_t ext) {
  char serialName[kMaxNameBytes + 1];
  std::string_view newName = name;
  if (settings.Numbering != 0) {
    if (SerialWidth(params.NameFormat) > kMaxNameBytes) return ENAMETOOLONG;
    const std::string_view extensionText = name.substr(ext + 1);
    const int plain = PlainSerialName(params.NameFormat, params.Prefix.c_str(), params.SerialNo,
                                      extensionText.substr(0, extensionText.find('\0')), serialName);
    if (plain == 0) return ENAMETOOLONG;
    if (plain > 0) return AppendDestPath(params, std::string_view(serialName, static_cast<std::size_t>(plain)));
    const std::string extension(extensionText);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // A name that does not fit is measured, never made: a huge digit count must not
    // make a huge string.
    const int length = std::snprintf(serialName, sizeof serialName, params.NameFormat.c_str(),
                                     params.Prefix.c_str(), params.SerialNo, extension.c_str());
#pragma GCC diagnostic pop
    if (length < 0 || static_cast<std::size_t>(length) > kMaxNameBytes) return ENAMETOOLONG;
    newName = std::string_view(serialName, static_cast<std::size_t>(length));
  }
  return AppendDestPath(params, newName);
}

namespace {

// Where the name part's stem ends and which suffix number probing starts from: an
// existing "[k]" at the end of the stem is replaced and probed again from k.
struct StemEnd {
  std::size_t position;
  std::int64_t first;
};

StemEnd FindStemEnd(const std::string& path, std::size_t nameStart) {
  const std::size_t dot = path.find('.', nameStart);
  std::size_t end = dot == std::string::npos ? path.size() : dot;
  if (end == nameStart || path[end - 1] != ']') return {end, 0};
  std::size_t i = end - 1;
  while (i > nameStart && path[i - 1] >= '0' && path[i - 1] <= '9') --i;
  if (i == nameStart || path[i - 1] != '[') return {end, 0};
  const std::size_t open = i - 1;
  std::int64_t n = 0;
  for (std::size_t j = i; j + 1 < end; ++j) {
    n = n * 10 + (path[j] - '0');
    // Digits beyond the 32-bit range are not a suffix of ours: a new one is added.
    if (n > INT32_MAX) return {end, 0};
  }
  return {open, n};
}

}  // namespace

std::int64_t SuffixMemory::Skip(const std::string& key, std::int64_t from) const {
  const auto it = taken_.find(key);
  if (it == taken_.end()) return from;
  const auto [first, last] = it->second;
  return first <= from && from <= last ? last + 1 : from;
}

void SuffixMemory::NoteTaken(const std::string& key, std::int64_t from, std::int64_t to) {
  auto [it, inserted] = taken_.try_emplace(key, from, to);
  if (inserted) return;
  auto& [first, last] = it->second;
  if (from <= last + 1 && to >= first - 1) {
    first = std::min(first, from);
    last = std::max(last, to);
  } else {
    it->second = {from, to};
  }
}

ChosenSuffix MakeUniqueName(fs::FileSystem& fs, fs::Dir base, std::string& path, std::size_t tail,
                            SuffixMemory* memory) {
  return MakeUniqueName(path, tail, memory, [&](const std::string& name) { return fs.IsTaken(base, name); });
}

ChosenSuffix MakeUniqueName(std::string& path, std::size_t tail, SuffixMemory* memory,
                            const std::function<bool(const std::string&)>& taken,
                            const std::function<bool()>& stopped) {
  const std::string wanted = path.substr(tail);
  if (memory == nullptr || !memory->PlainTaken(wanted)) {
    if (!taken(wanted)) return {};
    if (memory != nullptr) memory->NotePlainTaken(wanted);
  }
  const std::size_t slash = platform::LastSeparator(path);
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const StemEnd stem = FindStemEnd(path, nameStart);
  const std::string rest = path.substr(stem.position);
  const std::size_t dot = rest.find('.');
  const std::string dotTail = dot == std::string::npos ? std::string() : rest.substr(dot);
  ChosenSuffix chosen;
  chosen.key = path.substr(tail, stem.position - tail);
  chosen.key += '\0';
  chosen.key += dotTail;
  const std::int64_t start = memory != nullptr ? memory->Skip(chosen.key, stem.first) : stem.first;
  for (std::int64_t n = start;; ++n) {
    if (stopped && stopped()) {
      chosen.error = ECANCELED;
      break;
    }
    if (n - start >= kMaxSuffixTries) {
      chosen.error = EEXIST;
      break;
    }
    path.resize(stem.position);
    path += '[';
    path += std::to_string(n);
    path += ']';
    path += dotTail;
    if (!taken(path.substr(tail))) {
      if (memory != nullptr && n > start) memory->NoteTaken(chosen.key, start, n - 1);
      chosen.number = n;
      return chosen;
    }
  }
  // No name was chosen: the path names the file as it was wanted.
  path.resize(stem.position);
  path += rest;
  return chosen;
}

}  // namespace zelmor
