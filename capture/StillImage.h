// A still picture (a bitmap of the display services, in the display's depth)
// as the toolkit's image: for drawing, the clipboard and PNG files.
#pragma once

#include "platform/gdi/Gdi.h"

#include <wx/image.h>

// Not Ok when the bitmap cannot be read.
wxImage StillImage(HBITMAP bitmap);
