/*
 * Hands the process arguments to RunnerMain and returns its exit status.
 */
#include "cli/Runner.h"

int main(int argc, char** argv) { return zelmor::RunnerMain(argc, argv); }
