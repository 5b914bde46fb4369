// The program's embedded pictures, as their file bytes.
#pragma once

#include <span>

// IDB_SPLASH -> the splash picture, IDR_MAINFRAME -> the toolbar's image
// strip (BMP files); empty for any other id.
std::span<const unsigned char> ResourceBitmap(int id);
// IDR_MAINFRAME -> the program's icon (an ICO file with 32 x 32 and 16 x 16);
// empty for any other id.
std::span<const unsigned char> ResourceIcon(int id);
