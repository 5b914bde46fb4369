// The vistrel binary: command-line modes, and the window.
#include "app/CommandLine.h"
#include "app/ScreenshotCommand.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::string error;
    const auto cl = CommandLine::Parse(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!cl) {
        std::fprintf(stderr, "vistrel: %s\n\n%s", error.c_str(), CommandLine::Usage().c_str());
        return 2;
    }
    switch (cl->mode) {
    case RunMode::Screenshot:
        return RunScreenshot(*cl);
    case RunMode::Help:
        std::fputs(CommandLine::Usage().c_str(), stdout);
        return 0;
    case RunMode::Window:
        break;
    }
    std::fputs("vistrel: the window is not available in this build yet; use --screenshot\n\n",
               stderr);
    std::fputs(CommandLine::Usage().c_str(), stderr);
    return 2;
}
