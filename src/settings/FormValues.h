#pragma once

// How a window uses it: the window reads every one of its controls into a FormValues when
// the model asks for them (MainView::Values) and sets every control from one when the
// model hands it over (MainView::ShowValues). A FormValues made with its defaults is what
// a first start shows. The command line fills one from the settings file and its options.
// Texts are UTF-8; folder paths are the file system's bytes.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/PrepareRun.h"
#include "engine/Settings.h"
#include "settings/WindowFields.h"

namespace zelmor {

inline constexpr const char* kDefaultPrefix = "IMG";
inline constexpr const char* kDefaultExtList = "jpg;jpeg;jpe;png;gif;bmp";

// A source folder of the list, with its check mark.
struct FolderEntry {
  std::string text;
  bool checked = false;
  bool operator==(const FolderEntry&) const = default;
};

// One bound of the date range: whether it is applied, and its day as typed.
struct DateBound {
  bool on = false;
  std::string year;
  std::string month;
  std::string day;
  bool operator==(const DateBound&) const = default;
};

// The main window's values by what they are.
struct FormValues {
  bool extract = true;                  // gather into the destination
  std::string destination;              // the destination folder
  std::string filesPerFolder = "100";   // per numbered sub-folder, 0: none
  bool serialNames = true;              // rename with serial numbers
  std::string prefix = kDefaultPrefix;  // of serial names
  std::string digits = "6";             // of the serial number
  std::string nextSerial = "0";         // the first serial of the next run
  DateBound from{false, "2000", "1", "1"};  // creation (or capture) date, lower bound
  DateBound to{true, "2004", "12", "31"};   // upper bound
  std::string extensions = kDefaultExtList;  // the extensions to take, "jpg;png"
  bool removeEmptied = false;           // remove the folders a run has emptied
  int mode = 0;                         // 0 move, 1 copy, 2 copy then delete (ExtMode)
  bool confirmFirst = false;            // show what the run would do before doing it
  bool verifyCopies = false;            // read each copy back and compare it
  bool skipIdentical = false;           // leave files whose bytes the destination already holds
  int dateSource = 0;                   // 0 creation time, 1 capture date (DateSource)
  int serialOrder = 0;                  // 0 walk order, 1 capture order (SerialOrder)
  int folderLayout = 0;                 // 0 numbered, 1-3 by date (FolderLayout)
  bool keepCompanions = false;          // a photo's RAW, sidecars and sound memo go with it
  std::vector<FolderEntry> folders;     // the source folders with their check marks, in order

  bool operator==(const FormValues&) const = default;
};

// Shows the record in the values: check marks, numbers, dates and the mode; the texts and
// the folders stay. A mode or date source the window cannot show selects the first.
void ShowSettings(const Settings& settings, FormValues& values);
// Takes the values into the record.
void TakeSettings(const FormValues& values, Settings& settings);
// The texts that a run is prepared from.
RunTexts RunTextsOf(const FormValues& values);

// Reads the settings file into the record and the values (its folders appended to theirs),
// then shows the record in the values, whether or not the file could be read. Returns
// whether it was read.
bool LoadSettings(const std::string& path, Settings& settings, FormValues& values);
// Takes the values into the record and replaces the settings file with them in one step;
// 0 or an errno value. A file that held bytes the system cannot read as text is kept
// first: `keptAs` gets where (empty when not).
int SaveSettings(const std::string& path, Settings& settings, const FormValues& values,
                 std::string* keptAs = nullptr);

// The values as the settings layer and the run control take them: the given ones, or
// values of its own, as a first start shows them.
class FormFields final : public WindowFields {
 public:
  FormFields() : values_(own_) {}
  explicit FormFields(FormValues& values) : values_(values) {}
  // A copy holds values of its own, as they were.
  FormFields(const FormFields& other) : own_(other.values_), values_(own_) {}
  FormFields& operator=(const FormFields&) = delete;

  FormValues& values() { return values_; }
  const FormValues& values() const { return values_; }
  std::vector<FolderEntry>& folders() { return values_.folders; }
  const std::vector<FolderEntry>& folders() const { return values_.folders; }

  bool IsChecked(CheckBox box) const override;
  void SetChecked(CheckBox box, bool checked) override;
  std::string Text(EditField field) const override;
  void SetText(EditField field, const std::string& text) override;
  bool IsModeSelected(int mode) const override { return values_.mode == mode; }
  void SelectMode(int mode) override { values_.mode = mode; }
  bool IsDateSourceSelected(int source) const override { return values_.dateSource == source; }
  void SelectDateSource(int source) override { values_.dateSource = source; }
  int Chosen(Choice choice) const override { return Picked(choice); }
  void Choose(Choice choice, int entry) override { Picked(choice) = entry; }
  int FolderCount() const override { return static_cast<int>(values_.folders.size()); }
  std::string FolderText(int index) const override { return values_.folders.at(static_cast<std::size_t>(index)).text; }
  bool FolderChecked(int index) const override { return values_.folders.at(static_cast<std::size_t>(index)).checked; }
  void AppendFolder(const std::string& text, bool checked) override { values_.folders.push_back({text, checked}); }

 private:
  bool& Check(CheckBox box) const;
  std::string& Field(EditField field) const;
  int& Picked(Choice choice) const;

  FormValues own_;
  FormValues& values_;
};

}  // namespace zelmor
