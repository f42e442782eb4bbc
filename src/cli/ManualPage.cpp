#include "cli/ManualPage.h"

// GCC 12 at -O2 sees a null string in CLI11's split() that cannot be there.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <CLI/CLI.hpp>
#pragma GCC diagnostic pop

#include <cctype>
#include <set>
#include <vector>
#include <string_view>

namespace zelmor {

namespace {

// Text as the manual's markup shows it literally: backslashes and hyphens escaped, and
// a line never starting with a control character.
std::string Literal(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

// The options the page shows, in the order --help gives them: all but the help itself
// and those hidden from --help.
std::vector<const CLI::Option*> Shown(const CLI::App& app) {
  std::vector<const CLI::Option*> shown;
  for (const CLI::Option* option : app.get_options()) {
    if (option == app.get_help_ptr() || option->get_group().empty()) continue;
    shown.push_back(option);
  }
  return shown;
}

bool Repeatable(const CLI::Option& option) { return option.get_expected_max() > 1; }

// The options that are commands of their own, not a part of a run: their forms of the
// synopsis are the page's own.
bool IsCommand(std::string_view name) {
  static const std::set<std::string_view> commands = {"--undo", "--keep-cut", "--journal-list", "--journal-prune",
                                                      "--version"};
  return commands.count(name) != 0;
}

}  // namespace

std::string ManualSynopsis(const CLI::App& app) {
  std::string page = ".B " + Literal(app.get_name()) + "\n";
  for (const CLI::Option* option : Shown(app)) {
    const std::string name = option->get_name();
    if (IsCommand(name)) continue;
    const std::string more = Repeatable(*option) ? "..." : "";
    if (option->get_type_name().empty()) {
      page += ".RB [ " + Literal(name) + " ]" + more + "\n";
    } else {
      page += ".RB [ " + Literal(name) + "\n.IR " + Literal(option->get_type_name()) + " ]" + more + "\n";
    }
  }
  return page;
}

std::string ManualOptions(const CLI::App& app) {
  std::string page = ".SH OPTIONS\n";
  for (const CLI::Option* option : Shown(app)) {
    page += ".TP\n";
    const std::string name = Literal(option->get_name());
    if (option->get_type_name().empty()) {
      page += ".B " + name + "\n";
    } else {
      const bool optional = option->get_expected_min() == 0;
      std::string value = option->get_type_name();
      if (optional && value.size() > 1 && value.front() == '[' && value.back() == ']') {
        value = value.substr(1, value.size() - 2);
      }
      page += optional ? ".BR " + name + " \" [\\fI" + Literal(value) + "\\fP]\"\n"
                       : ".BI " + name + " \" " + Literal(value) + "\"\n";
    }
    std::string text = option->get_description();
    if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    page += Literal(text) + (text.empty() || text.back() == '.' ? "" : ".") + "\n";
  }
  return page;
}

}  // namespace zelmor
