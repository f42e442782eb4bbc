#pragma once

namespace zelmor {

// The headless runner: the run the main window would perform, driven from the command
// line. Returns the process's exit status: 0 every taken file handled, 1 some failed,
// 2 the run could not start.
int RunnerMain(int argc, char** argv);

}  // namespace zelmor
