// `vistrel --recover [FOLDER]`: saves every recording that a crash, a kill
// or a lost display left unsaved, named by when it was recorded.
#pragma once

#include "app/CommandLine.h"

// Returns the process's exit status: 0 when every leftover found was saved
// (or none was found).
int RunRecover(const CommandLine& cl);
