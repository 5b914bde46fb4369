// Device contexts on X windows, for the window layer. Private to platform/.
#pragma once

#include "platform/gdi/Gdi.h"

namespace platform::gdi {

// A device context that draws on `drawable` (a window, or the root window
// with IncludeInferiors for a transparent one) with the client area's
// top-left corner at (originX, originY). Released with DeleteDC.
HDC NewWindowDC(unsigned long drawable, int originX, int originY);

} // namespace platform::gdi
