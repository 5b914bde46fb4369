// `vistrel --screenshot`: one still picture through the selection window's
// grabber and BMP writer, without any window.
#pragma once

#include "app/CommandLine.h"

// Returns the process's exit status: 0 when the file was written.
int RunScreenshot(const CommandLine& cl);
