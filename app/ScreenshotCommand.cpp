// The screenshot command.
#include "app/ScreenshotCommand.h"

#include "app/ExitStatus.h"
#include "capture/CaptureWnd.h"
#include "capture/StillImage.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/OwnedDC.h"
#include "platform/kernel/Kernel.h"
#include "platform/shell/ConsoleShell.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <wx/imagpng.h>
#include <wx/mstream.h>

namespace {

// The whole block on standard output, or the errno of the write that failed.
int WriteOut(const char* data, std::size_t length) {
    // A reader that went away is an error said here, not a silent end.
    std::signal(SIGPIPE, SIG_IGN);
    // A pipe may take only part of a block: if 65536 of 100000 bytes go first, the next write
    // starts there with 34464 left.
    for (std::size_t done = 0; done < length;) {
        const ssize_t n = ::write(STDOUT_FILENO, data + done, length - done);
        // Interrupted by a signal before any byte moved, so done still holds and the same write is
        // repeated.
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 sets no errno; EIO stands in, so the loop ends and the caller still sees a
        // nonzero error.
        if (n <= 0)
            return n < 0 ? errno : EIO;
        done += std::size_t(n);
    }
    return 0;
}

// The picture as PNG on standard output, for a pipe: nothing else goes there.
int WritePng(HBITMAP bitmap) {
    const wxImage image = StillImage(bitmap);
    // wxImage keeps one global handler list and owns what is added, so the handler is neither
    // added twice nor deleted here.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    // Encoding into memory first means a failed conversion leaves standard output empty instead of
    // holding half a PNG.
    wxMemoryOutputStream png;
    if (!image.IsOk() || !image.SaveFile(png, wxBITMAP_TYPE_PNG)) {
        std::fprintf(stderr, "vistrel: the picture could not be made into a PNG\n");
        return kExitFailed;
    }
    const wxStreamBuffer* buffer = png.GetOutputStreamBuffer();
    if (const int error = WriteOut(static_cast<const char*>(buffer->GetBufferStart()),
                                   std::size_t(png.GetLength()))) {
        std::fprintf(stderr, "vistrel: the picture could not be written to standard output: %s\n",
                     SystemErrorText(error).c_str());
        return kExitFailed;
    }
    return kExitOk;
}

} // namespace

int RunScreenshot(const CommandLine& cl) {
    platform::ConsoleShell console;
    // Declared after console and so destroyed before it: the shell it was given outlives it.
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

    // Without a chosen area the whole screen is taken: 1920 by 1080 gives {0, 0, 1920, 1080}.
    const RECT area =
        cl.area.value_or(RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)});
    CCaptureWnd wnd;
    wnd.m_bIncludeCursor = cl.includeCursor ? 1 : 0;
    HBITMAP bitmap = wnd.GrabScreen(area.left, area.top, area.right, area.bottom);
    if (!bitmap)
        return 1;
    // writeBMP is handed only a path and a DC, so the picture has to be in wnd, with its flag set,
    // before the call.
    wnd.m_bitmap.Attach(bitmap);
    wnd.m_bHaveImage = 1;
    // Returns before the path is printed below, which would otherwise end up in the PNG data.
    if (cl.ToStandardOutput())
        return WritePng(bitmap);
    wnd.writeBMP(cl.outputFile.c_str(), display.get());
    // No result of writeBMP is looked at; a message counted by console is what marks failure, and
    // one shown during the grab counts too.
    if (console.MessagesShown() != 0)
        return 1;
    std::printf("%s\n", cl.outputFile.c_str());
    return 0;
}
