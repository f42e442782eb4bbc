#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/Settings.h"
#include "settings/WindowFields.h"

namespace zelmor {

inline constexpr const char* kSettingsFileName = "Zelmor.ini";

// The folder the program started in, where Zelmor.ini lives.
std::string StartDir();
// StartDir's Zelmor.ini.
std::string SettingsFilePath(const std::string& startDir);

// Removes every trailing byte below 32 (line ends, tabs, other control characters);
// a blank or a byte of 128 or above ends the trimming.
void TrimLineEnd(std::string& line);

// Applies the lines of a settings file to the record and the fields.
void ReadSettingsText(std::string_view data, Settings& settings, WindowFields& fields);
// The whole file for the record and the fields, CR LF line ends.
std::string WriteSettingsText(const Settings& settings, const WindowFields& fields);

// Reads the file into the record and the fields, then shows the record in the fields,
// whether or not the file could be read. Returns whether it was read.
bool LoadSettings(const std::string& path, Settings& settings, WindowFields& fields);
// Takes the fields into the record and replaces the file with them in one step: a crash
// leaves the old file or the new one, never a part. Returns 0 or an errno value. A file
// whose bytes are not all text that the system can read (see KeepUnreadableSettings) is
// kept first; `keptAs` gets where, or is made empty.
int SaveSettings(const std::string& path, Settings& settings, const WindowFields& fields,
                 std::string* keptAs = nullptr);
// The serial to store once a run that began at `runFirst` ends before `runNext`, where the
// file held `whenRead` as the run read it and holds `now`: `runNext` while the file still
// holds what it held; else another run or window stored its own serial since, and this
// run's go on after it, by as many as this run gave (32 bits, wrapping).
std::int32_t SerialAfterOthers(std::int32_t now, std::int32_t whenRead, std::int32_t runFirst, std::int32_t runNext);
// Changes the next serial stored in the settings file at `path`, keeping everything else
// it holds: `change` is given the serial the file holds now and gives the one to store.
// The read and the write hold the file's lock (platform::FileLock), so that two programs
// storing at once never both start from the file as it was: the second reads what the
// first stored. A lock that cannot be had leaves the change unlocked, as before. Returns 0 or an errno value; `stored` gets what was stored.
int ChangeStoredSerial(const std::string& path, const std::function<std::int32_t(std::int32_t)>& change,
                       std::int32_t& stored, std::string* keptAs = nullptr);
// Removes the temporary files that saves of the settings file at `path` left beside it
// when their program was stopped before the file was replaced. Returns how many went.
int RemoveUnfinishedSaves(const std::string& path);
// When the settings file at `path` holds bytes that cannot be read as text, so that
// writing it anew would lose them, copies it as it is to "<path>.original" (or the first
// free "<path>.original-N") and names the copy in `keptAs`; else makes `keptAs` empty.
// Returns 0 or the reason the copy could not be made, in which case the file must not be
// replaced.
int KeepUnreadableSettings(const std::string& path, std::string& keptAs);

}  // namespace zelmor
