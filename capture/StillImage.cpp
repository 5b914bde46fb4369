// A still picture as the toolkit's image.
#include "capture/StillImage.h"

#include "platform/gdi/Gdi.h"
#include "platform/gdi/OwnedDC.h"

#include <vector>

// Read through 32-bit top-down rows, whatever the display's depth.
wxImage StillImage(HBITMAP bitmap) {
    BITMAP bm{};
    if (!GetObject(bitmap, sizeof bm, &bm) || bm.bmWidth <= 0 || bm.bmHeight <= 0)
        return wxImage();
    BITMAPINFO info{};
    // The negative height asks for the top row first, as wxImage stores it; at 32 bits a row needs
    // no padding, so one index can run through the whole picture.
    info.bmiHeader = BITMAPINFOHEADER{40, bm.bmWidth, -bm.bmHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    std::vector<unsigned char> rows(std::size_t(bm.bmWidth) * std::size_t(bm.bmHeight) * 4);
    const int lines = GetDIBits(platform::gdi::OwnedDC::Display().get(), bitmap, 0,
                                UINT(bm.bmHeight), rows.data(), &info, DIB_RGB_COLORS);
    if (lines == 0)
        return wxImage();
    // Left uncleared, since the loop below writes each pixel.
    wxImage image(bm.bmWidth, bm.bmHeight, false);
    unsigned char* rgb = image.GetData();
    for (std::size_t i = 0, n = std::size_t(bm.bmWidth) * std::size_t(bm.bmHeight); i < n; ++i) {
        // Each pixel comes as blue, green, red and an unused byte: pixel 1 takes bytes 6, 5 and 4
        // into 3, 4 and 5.
        rgb[3 * i] = rows[4 * i + 2];
        rgb[3 * i + 1] = rows[4 * i + 1];
        rgb[3 * i + 2] = rows[4 * i];
    }
    return image;
}
