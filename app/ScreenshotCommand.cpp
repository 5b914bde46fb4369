// The screenshot command.
#include "app/ScreenshotCommand.h"

#include "capture/CaptureWnd.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/OwnedDC.h"
#include "platform/shell/ConsoleShell.h"

#include <cstdio>
#include <cstdlib>

int RunScreenshot(const CommandLine& cl) {
    platform::ConsoleShell console;
    platform::ScopedShell shell(console);
    const platform::gdi::OwnedDC display = platform::gdi::OwnedDC::Display();
    if (!display) {
        const char* name = std::getenv("DISPLAY");
        std::fprintf(stderr,
                     "vistrel: cannot open the X display \"%s\"; a screenshot needs a running X "
                     "server (set DISPLAY)\n",
                     name ? name : "");
        return 1;
    }

    const RECT area =
        cl.area.value_or(RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)});
    CCaptureWnd wnd;
    wnd.m_bIncludeCursor = cl.includeCursor ? 1 : 0;
    HBITMAP bitmap = wnd.GrabScreen(area.left, area.top, area.right, area.bottom);
    if (!bitmap)
        return 1;
    wnd.m_bitmap.Attach(bitmap);
    wnd.m_bHaveImage = 1;
    wnd.writeBMP(cl.outputFile.c_str(), display.get());
    if (console.MessagesShown() != 0)
        return 1;
    std::printf("%s\n", cl.outputFile.c_str());
    return 0;
}
