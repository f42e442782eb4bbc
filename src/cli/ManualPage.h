#pragma once

#include <string>

namespace CLI {
class App;
}

namespace zelmor {

// The parts of zelmor-run(1) that are made from the runner's own option list, in the
// manual's markup (troff, man macros), so that the page and the options cannot part:
// the synopsis of a run, with every option that changes or shows one, and the section
// OPTIONS, with each option, its value and its text as --help gives it.
std::string ManualSynopsis(const CLI::App& app);
std::string ManualOptions(const CLI::App& app);

}  // namespace zelmor
