// The embedded pictures as the toolkit's bitmaps and icons. Decoding needs
// no display: any wx start-up (console or GUI) is enough.
#pragma once

#include <vector>

#include <wx/bitmap.h>
#include <wx/iconbndl.h>

// The bitmap of `id` (see ResourceBitmap); an invalid bitmap for an unknown id.
wxBitmap LoadResourceBitmap(int id);
// Every image of the icon `id` (see ResourceIcon); empty for an unknown id.
wxIconBundle LoadResourceIcons(int id);
// The toolbar's eight 32 x 32 images in button order, cut from its strip, on
// the button face as drawn (no mask).
std::vector<wxBitmap> LoadToolbarImages();
