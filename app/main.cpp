// The vistrel binary: command-line modes, and the window.
#include "app/CommandLine.h"
#include "app/RecordCommand.h"
#include "app/ScreenshotCommand.h"
#include "app/Vistrel.h"
#include "platform/gdi/Gdi.h"
#include "platform/vfw/Vfw.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

int ListCodecs() {
    const platform::vfw::CompressorList list = platform::vfw::Compressors();
    for (std::size_t i = 0; i < list.names.size(); ++i)
        std::printf("%-10s %s%s\n", list.names[i].c_str(), list.descriptions[i].c_str(),
                    i == list.initial ? " (default)" : "");
    return 0;
}

bool DisplayAvailable() {
    if (HDC dc = CreateDC("DISPLAY", nullptr, nullptr, nullptr)) {
        DeleteDC(dc);
        return true;
    }
    const char* name = std::getenv("DISPLAY");
    std::fprintf(stderr,
                 "vistrel: cannot open the X display \"%s\"; set DISPLAY to a running X server\n",
                 name ? name : "");
    return false;
}

} // namespace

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
    case RunMode::ListCodecs:
        return ListCodecs();
    case RunMode::Record:
        RecordCommand::CatchSignals();
        [[fallthrough]];
    case RunMode::Window:
        if (!DisplayAvailable())
            return 1;
        break;
    }
    CVistrelApp::SetCommandLine(*cl);
    // The framework sees only the program's name: our options are not its.
    int wxArgc = 1;
    return wxEntry(wxArgc, argv);
}
