// What every source of the screen's pixels shares: the wait of a run
// without a window, and the clipping of a copy.
#include "platform/ScreenSource.h"

#include <algorithm>
#include <glib.h>
#include <optional>

namespace platform {

std::string ScreenSource::PrepareWaiting(const Preparation& how) {
    std::optional<std::string> why;
    Prepare(how, [&why](const std::string& said) { why = said; });
    // The same calls as the window's, answered on the same loop.
    while (!why)
        g_main_context_iteration(nullptr, TRUE);
    return *why;
}

bool ClipCopy(int& x, int& y, int& width, int& height, int& sx, int& sy, int destW, int destH,
              int srcW, int srcH) {
    const int dx0 = std::max({0, -x, -sx});
    const int dy0 = std::max({0, -y, -sy});
    x += dx0, sx += dx0, width -= dx0;
    y += dy0, sy += dy0, height -= dy0;
    width = std::min({width, destW - x, srcW - sx});
    height = std::min({height, destH - y, srcH - sy});
    return width > 0 && height > 0;
}

} // namespace platform
