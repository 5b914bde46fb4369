// A still of the screen as an X pixmap, for a window to show where the
// live screen does not show through it. Private to platform/.
#pragma once

namespace platform::gdi {

// An X pixmap of the display's depth holding the screen's rectangle as the
// screen source gives it now; 0 when there is none. The caller frees it
// (XFreePixmap).
unsigned long ScreenStillPixmap(int x, int y, int width, int height);

} // namespace platform::gdi
