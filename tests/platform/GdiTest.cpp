// Display services on a real X server: conversions of grabbed pixels into
// every device-independent depth, displays of depth 24, 16 and 8, servers
// without shared memory, grabs of parts into a bitmap, what changed on the
// screen (with and without the Damage extension), and thousands of grabs
// without leaks.
#include "platform/gdi/ScreenChanges.h"
#include "tests/support/DisplayTest.h"
#include "tests/support/Pictures.h"

// Xlib after GoogleTest: its macros would rename GoogleTest's types.
#include "platform/gdi/XDisplay.h"

#include <X11/extensions/XRes.h>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace testsupport;

namespace {

constexpr std::uint32_t kRed = 0xFF0000, kBlue = 0x0000FF, kWhite = 0xFFFFFF, kGreen = 0x00FF00;

// Grabs (x, y, w, h) of the display the way the grabber does.
HBITMAP Grab(int x, int y, int w, int h) {
    HDC screen = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
    HDC mem = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, w, h);
    HGDIOBJ old = SelectObject(mem, bitmap);
    EXPECT_TRUE(BitBlt(mem, 0, 0, w, h, screen, x, y, SRCCOPY));
    SelectObject(mem, old);
    DeleteDC(mem);
    DeleteDC(screen);
    return bitmap;
}

// A device-independent picture with room for 256 colour-table entries.
struct Dib {
    std::vector<unsigned char> info =
        std::vector<unsigned char>(sizeof(BITMAPINFOHEADER) + 256 * 4);
    std::vector<unsigned char> bits;
    BITMAPINFO* Info() { return reinterpret_cast<BITMAPINFO*>(info.data()); }

    int Fetch(HBITMAP bitmap, int width, int height, int bitCount) {
        BITMAPINFOHEADER& h = Info()->bmiHeader;
        h = BITMAPINFOHEADER{40, width, height, 1, WORD(bitCount), BI_RGB, 0, 0, 0, 0, 0};
        const int rows = height < 0 ? -height : height;
        bits.assign(std::size_t(((width * bitCount + 31) / 32) * 4 * rows), 0xEE);
        HDC screen = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
        const int lines =
            GetDIBits(screen, bitmap, 0, UINT(rows), bits.data(), Info(), DIB_RGB_COLORS);
        DeleteDC(screen);
        return lines;
    }

    // The colour of pixel x of the row stored `row`-th in the buffer.
    std::uint32_t At(int x, int row, int bitCount, int width) {
        const unsigned char* r =
            bits.data() + std::size_t(row * ((width * bitCount + 31) / 32) * 4);
        unsigned index = 0;
        switch (bitCount) {
        case 1:
            index = (r[x / 8] >> (7 - x % 8)) & 1;
            break;
        case 4:
            index = (r[x / 2] >> (x % 2 ? 0 : 4)) & 0xF;
            break;
        case 8:
            index = r[x];
            break;
        case 16: {
            const unsigned v = unsigned(r[2 * x]) | unsigned(r[2 * x + 1]) << 8;
            const auto five = [](unsigned c) { return (c << 3) | (c >> 2); };
            return five((v >> 10) & 31) << 16 | five((v >> 5) & 31) << 8 | five(v & 31);
        }
        default: {
            const unsigned char* p = r + x * bitCount / 8;
            return std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
        }
        }
        const RGBQUAD& q = Info()->bmiColors[index];
        return std::uint32_t(q.rgbRed) << 16 | std::uint32_t(q.rgbGreen) << 8 | q.rgbBlue;
    }
};

class Depth24 : public DisplayTest<24> {};
class Depth16 : public DisplayTest<16> {};
class Depth8 : public DisplayTest<8> {};
class WithoutSharedMemory : public DisplayTest<24, false> {};
class WithoutDamage : public DisplayTest<24, true, 640, 480, false> {};

// Top-left red, top-right blue, bottom white: 6 x 4 pixels at (20, 30).
void DrawQuadrants(TestScreen& screen) {
    screen.Fill(20, 30, 3, 2, kRed);
    screen.Fill(23, 30, 3, 2, kBlue);
    screen.Fill(20, 32, 6, 2, kWhite);
}

// Each depth keeps red, blue and white apart except one bit, whose nearest
// entries for red and blue are black.
std::uint32_t Expected(std::uint32_t colour, int bitCount) {
    return bitCount == 1 && colour != kWhite ? 0 : colour;
}

void ExpectQuadrants(HBITMAP bitmap) {
    for (int bitCount : {1, 4, 8, 16, 24, 32}) {
        Dib dib;
        ASSERT_EQ(dib.Fetch(bitmap, 6, 4, bitCount), 4) << bitCount;
        // Rows are bottom-up: the white rows come first.
        EXPECT_EQ(dib.At(0, 0, bitCount, 6), Expected(kWhite, bitCount)) << bitCount;
        EXPECT_EQ(dib.At(5, 1, bitCount, 6), Expected(kWhite, bitCount)) << bitCount;
        EXPECT_EQ(dib.At(0, 3, bitCount, 6), Expected(kRed, bitCount)) << bitCount;
        EXPECT_EQ(dib.At(2, 2, bitCount, 6), Expected(kRed, bitCount)) << bitCount;
        EXPECT_EQ(dib.At(3, 3, bitCount, 6), Expected(kBlue, bitCount)) << bitCount;
        // Padding to whole words is written, not left as it was.
        const std::size_t stride = std::size_t(((6 * bitCount + 31) / 32) * 4);
        const std::size_t used = std::size_t((6 * bitCount + 7) / 8);
        for (std::size_t b = used; b < stride; ++b)
            EXPECT_EQ(dib.bits[b], 0) << bitCount;
    }
}

} // namespace

TEST_F(Depth24, GrabsConvertIntoEveryDepthBottomUp) {
    DrawQuadrants(*screen);
    HBITMAP bitmap = Grab(20, 30, 6, 4);
    BITMAP bm{};
    ASSERT_EQ(GetObject(bitmap, sizeof bm, &bm), int(sizeof bm));
    EXPECT_EQ(bm.bmBitsPixel, 32);
    EXPECT_EQ(bm.bmPlanes, 1);
    ExpectQuadrants(bitmap);

    // A negative height asks for top-down rows.
    Dib topDown;
    topDown.Fetch(bitmap, 6, -4, 24);
    EXPECT_EQ(topDown.At(0, 0, 24, 6), kRed);
    EXPECT_EQ(topDown.At(0, 3, 24, 6), kWhite);
    DeleteObject(bitmap);
}

TEST_F(Depth16, GrabsKeepTheirColours) {
    DrawQuadrants(*screen);
    HBITMAP bitmap = Grab(20, 30, 6, 4);
    BITMAP bm{};
    GetObject(bitmap, sizeof bm, &bm);
    EXPECT_EQ(bm.bmBitsPixel, 16);
    ExpectQuadrants(bitmap);
    DeleteObject(bitmap);
}

TEST_F(Depth8, GrabsKeepTheirColoursAndThePaletteOfTheColourMap) {
    DrawQuadrants(*screen);
    screen->Fill(20, 34, 6, 1, kGreen);
    HBITMAP bitmap = Grab(20, 30, 6, 5);
    BITMAP bm{};
    GetObject(bitmap, sizeof bm, &bm);
    EXPECT_EQ(bm.bmBitsPixel, 8);
    Dib dib;
    ASSERT_EQ(dib.Fetch(bitmap, 6, 5, 8), 5);
    // 8-bit rows keep the display's own indices, with its colour map as table.
    EXPECT_EQ(dib.At(0, 0, 8, 6), kGreen);
    EXPECT_EQ(dib.At(0, 4, 8, 6), kRed);
    EXPECT_EQ(dib.At(4, 4, 8, 6), kBlue);
    EXPECT_EQ(FromBitmap(bitmap).At(1, 2), kWhite);
    DeleteObject(bitmap);
}

TEST_F(WithoutSharedMemory, GrabsWithPlainImages) {
    DrawQuadrants(*screen);
    HBITMAP bitmap = Grab(20, 30, 6, 4);
    EXPECT_FALSE(platform::gdi::UsesSharedMemory());
    ExpectQuadrants(bitmap);
    DeleteObject(bitmap);
}

namespace {

// Parts of the screen grabbed into a bitmap of (0, 0, 64, 64) made before:
// whole rows (which shared memory takes where they lie in the bitmap) and a
// rectangle, each where it lies, the other pixels as they were.
void ExpectPartsLandWhereTheyLie(TestScreen& screen) {
    screen.Fill(0, 0, 64, 64, kWhite);
    HBITMAP bitmap = Grab(0, 0, 64, 64);
    screen.Fill(0, 20, 64, 10, kRed);
    screen.Fill(0, 40, 64, 10, kBlue);
    HDC screenDC = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
    HDC mem = CreateCompatibleDC(screenDC);
    HGDIOBJ old = SelectObject(mem, bitmap);
    EXPECT_TRUE(BitBlt(mem, 0, 20, 64, 10, screenDC, 0, 20, SRCCOPY));
    EXPECT_TRUE(BitBlt(mem, 10, 44, 20, 3, screenDC, 10, 44, SRCCOPY));
    SelectObject(mem, old);
    DeleteDC(mem);
    DeleteDC(screenDC);
    const Picture p = FromBitmap(bitmap);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const bool red = y >= 20 && y < 30;
            const bool blue = y >= 44 && y < 47 && x >= 10 && x < 30;
            ASSERT_EQ(p.At(x, y), red ? kRed : blue ? kBlue : kWhite) << x << "," << y;
        }
    DeleteObject(bitmap);
}

// Whether `parts` cover every pixel of `r`.
bool Covered(const std::vector<RECT>& parts, const RECT& r) {
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            if (std::none_of(parts.begin(), parts.end(), [&](const RECT& p) {
                    return x >= p.left && x < p.right && y >= p.top && y < p.bottom;
                }))
                return false;
    return true;
}

} // namespace

TEST_F(Depth24, PartsGrabbedIntoABitmapLandWhereTheyLie) {
    ExpectPartsLandWhereTheyLie(*screen);
    EXPECT_TRUE(platform::gdi::UsesSharedMemory());
}

TEST_F(WithoutSharedMemory, PartsGrabbedIntoABitmapLandWhereTheyLie) {
    ExpectPartsLandWhereTheyLie(*screen);
}

TEST_F(Depth24, ScreenChangesTellWhatWasDrawnInTheArea) {
    platform::gdi::ScreenChanges changes;
    const RECT area{100, 100, 300, 250};
    EXPECT_TRUE(changes.Take(area).all) << "the first look takes it all";
    EXPECT_TRUE(changes.Take(area).Nothing()) << "nothing drawn since";
    screen->Fill(120, 110, 30, 20, kRed);
    screen->Fill(400, 300, 30, 20, kBlue);  // outside the area
    screen->Fill(280, 240, 40, 40, kGreen); // across its corner
    const platform::ScreenChange change = changes.Take(area);
    ASSERT_FALSE(change.all);
    EXPECT_TRUE(Covered(change.parts, RECT{120, 110, 150, 130}));
    EXPECT_TRUE(Covered(change.parts, RECT{280, 240, 300, 250}));
    for (const RECT& p : change.parts) {
        EXPECT_TRUE(p.left >= area.left && p.top >= area.top && p.right <= area.right &&
                    p.bottom <= area.bottom)
            << "inside the area";
        EXPECT_FALSE(Covered({p}, RECT{200, 180, 201, 181})) << "where nothing was drawn";
    }
    EXPECT_TRUE(changes.Take(area).Nothing()) << "each change is told once";
    screen->Refill(kWhite);
    EXPECT_TRUE(Covered(changes.Take(area).parts, RECT{280, 240, 300, 250}));
    screen->Clear();
}

TEST_F(WithoutDamage, EveryLookAtTheScreenTakesItAll) {
    platform::gdi::ScreenChanges changes;
    const RECT area{0, 0, 100, 100};
    for (int look = 0; look < 3; ++look)
        EXPECT_TRUE(changes.Take(area).all) << look;
}

TEST_F(Depth24, GrabsReachingPastTheDisplayLeaveTheRestAlone) {
    screen->Fill(630, 470, 10, 10, kBlue);
    HDC screenDC = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
    HDC mem = CreateCompatibleDC(screenDC);
    HBITMAP bitmap = CreateCompatibleBitmap(screenDC, 20, 20);
    HGDIOBJ old = SelectObject(mem, bitmap);
    EXPECT_TRUE(BitBlt(mem, 0, 0, 20, 20, screenDC, 630, 470, SRCCOPY));
    EXPECT_EQ(SelectObject(mem, old), bitmap);
    DeleteDC(mem);
    DeleteDC(screenDC);
    EXPECT_EQ(FromBitmap(bitmap).At(9, 9), kBlue);
    DeleteObject(bitmap);
}

namespace {

// Shared-memory segments this process created that still exist.
int OwnSegments() {
    std::ifstream in("/proc/sysvipc/shm");
    std::string line;
    std::getline(in, line);
    int count = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        long key, id, perms, size, cpid;
        if (fields >> key >> id >> perms >> size >> cpid && cpid == getpid())
            ++count;
    }
    return count;
}

// Resources the X server holds for the display services' connection.
int ServerResources() {
    Display* dpy = platform::gdi::XDisplay::Get()->Dpy();
    int types = 0;
    XResType* list = nullptr;
    if (!XResQueryClientResources(dpy, XAllocID(dpy), &types, &list))
        return -1;
    int total = 0;
    for (int i = 0; i < types; ++i)
        total += list[i].count;
    XFree(list);
    return total;
}

} // namespace

TEST_F(Depth24, ThousandsOfGrabsHoldNothingBack) {
    DrawQuadrants(*screen);
    screen->SetPointer(16, 3, 3, kBlue, kRed);
    screen->MovePointer(22, 31);
    // The first grab sets up what later grabs reuse.
    DeleteObject(Grab(0, 0, 320, 240));
    const int resources = ServerResources();
    const int segments = OwnSegments();
    std::vector<unsigned char> frame(std::size_t(320 * 3 * 240));
    BITMAPINFO info{};
    info.bmiHeader = BITMAPINFOHEADER{40, 320, 240, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    for (int i = 0; i < 3000; ++i) {
        HBITMAP bitmap = Grab(0, 0, 320, 240);
        HDC screenDC = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
        GetDIBits(screenDC, bitmap, 0, 240, frame.data(), &info, DIB_RGB_COLORS);
        HCURSOR cursor = GetCursor();
        ICONINFO icon{};
        ASSERT_TRUE(GetIconInfo(cursor, &icon));
        DeleteObject(icon.hbmMask);
        DeleteObject(icon.hbmColor);
        DeleteDC(screenDC);
        DeleteObject(bitmap);
    }
    EXPECT_EQ(platform::gdi::LiveObjects(), 0u);
    EXPECT_EQ(ServerResources(), resources);
    EXPECT_LE(OwnSegments(), segments + 1);
    EXPECT_TRUE(platform::gdi::UsesSharedMemory());
}
