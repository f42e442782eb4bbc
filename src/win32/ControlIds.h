#pragma once

#include <string_view>

namespace zelmor::win32 {

// The command identifiers of the controls, by their names in the windows. Tests find the
// controls by them, as GetDlgItem does.
enum ControlId : int {
  // Main window.
  kIdCB1 = 101,
  kIdCB2,
  kIdCB3,
  kIdCB4,
  kIdCB5,
  kIdCB6,
  kIdCB7,
  kIdGB1,
  kIdGB2,
  kIdGB3,
  kIdGB4,
  kIdGB5,
  kIdGB6,
  kIdGB7,
  kIdEdit1,
  kIdEdit2,
  kIdEdit3,
  kIdEdit4,
  kIdEdit5,
  kIdEdit6,
  kIdEdit7,
  kIdEdit8,
  kIdEdit9,
  kIdEdit10,
  kIdEdit11,
  kIdEdit12,
  kIdEdit13,
  kIdLB1,
  kIdButton4,
  kIdBtAdd,
  kIdBtDel,
  kIdBtUp,
  kIdBtDown,
  kIdBtOption,
  kIdBtExec,
  kIdBtEnd,
  kIdBtUndoLast,
  kIdRB0,
  kIdRB1,
  kIdRB2,
  kIdRB3,
  kIdRB4,
  kIdComboBox1,
  kIdComboBox2,
  kIdCB8,
  kIdCB9,
  kIdLabel,  // the captions of the fields, which nothing addresses
  // Progress window.
  kIdLabel6 = 201,
  kIdLabel7,
  kIdBt0,
  kIdFilesText,
  kIdBytesText,
  kIdTimeText,
  kIdProgressBar,
  // 抽出結果 and 抽出の確認.
  kIdSummary = 301,
  kIdCounts,
  kIdLeft,
  kIdFailures,
  kIdFellBack,
  kIdUnreadable,
  kIdBtUndo,
  kIdBtClose,
  kIdWhere,
  kIdBtRun,
  kIdBtCancel,
  kIdNotCompared,
  kIdFilter,  // the list of files: its filter box, its count, the list itself
  kIdShown,
  kIdFiles,
};

// The main window's control of that name; kIdLabel for the captions, which nothing
// addresses.
int ControlIdOf(std::string_view name);

// Posted to the main window whenever an action waits for its thread (the worker's
// hand-offs among them).
inline constexpr unsigned kHandOffMessage = 0x8000 + 1;  // WM_APP + 1
// Posted by 抽出結果's close button: the window goes once its own message is over.
inline constexpr unsigned kCloseReportMessage = 0x8000 + 2;

}  // namespace zelmor::win32
