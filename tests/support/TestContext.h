#pragma once

#include "core/ProgramContext.h"

// A program context for tests: the build tree as the program folder (skin, cursor and the
// office bridge beside the executable), the real office, a fixed draw, and an end of the
// program that is only counted. Tests change what they need.
ProgramContext testContext(Prompter *prompter, int *endRequests = nullptr);
