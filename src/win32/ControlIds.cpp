#include "win32/ControlIds.h"

#include <utility>

namespace zelmor::win32 {

namespace {

constexpr std::pair<std::string_view, int> kControlIds[] = {
    {"CB1", kIdCB1},         {"CB2", kIdCB2},         {"CB3", kIdCB3},       {"CB4", kIdCB4},
    {"CB5", kIdCB5},         {"CB6", kIdCB6},         {"CB7", kIdCB7},       {"CB8", kIdCB8},
    {"CB9", kIdCB9},         {"GB1", kIdGB1},         {"GB2", kIdGB2},       {"GB3", kIdGB3},
    {"GB4", kIdGB4},         {"GB5", kIdGB5},         {"GB6", kIdGB6},       {"GB7", kIdGB7},
    {"Edit1", kIdEdit1},     {"Edit2", kIdEdit2},     {"Edit3", kIdEdit3},   {"Edit4", kIdEdit4},
    {"Edit5", kIdEdit5},     {"Edit6", kIdEdit6},     {"Edit7", kIdEdit7},   {"Edit8", kIdEdit8},
    {"Edit9", kIdEdit9},     {"Edit10", kIdEdit10},   {"Edit11", kIdEdit11}, {"Edit12", kIdEdit12},
    {"Edit13", kIdEdit13},   {"LB1", kIdLB1},         {"Button4", kIdButton4}, {"BtAdd", kIdBtAdd},
    {"BtDel", kIdBtDel},     {"BtUp", kIdBtUp},       {"BtDown", kIdBtDown}, {"BtOption", kIdBtOption},
    {"BtExec", kIdBtExec},   {"BtEnd", kIdBtEnd},     {"BtUndoLast", kIdBtUndoLast}, {"RB0", kIdRB0},
    {"RB1", kIdRB1},         {"RB2", kIdRB2},         {"RB3", kIdRB3},       {"RB4", kIdRB4},
    {"ComboBox1", kIdComboBox1}, {"ComboBox2", kIdComboBox2},
};

}  // namespace

int ControlIdOf(std::string_view name) {
  for (const auto& [control, id] : kControlIds) {
    if (control == name) return id;
  }
  return kIdLabel;
}

}  // namespace zelmor::win32
