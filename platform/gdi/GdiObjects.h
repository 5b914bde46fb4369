// What the display services' handles point to. Private to platform/gdi.
#pragma once

#include "platform/gdi/Gdi.h"
#include "platform/gdi/PixelFormat.h"
#include "platform/gdi/ShmPool.h"

#include <cstdint>
#include <vector>

namespace platform::gdi {

enum class Kind { DeviceContext, Bitmap, Cursor };

struct Object {
    explicit Object(Kind k) : kind(k) {}
    virtual ~Object() = default;
    Kind kind;
    bool stock = false; // owned by the system, never counted or deleted
};

// Registers every object so that a handle can be checked before use and
// LiveObjects() can count what was not released.
void Register(Object* object);
void Unregister(Object* object);
// The object behind a handle if it is alive and of the given kind; else null.
Object* Find(const void* handle, Kind kind);

} // namespace platform::gdi

struct HBITMAP__ : platform::gdi::Object {
    HBITMAP__() : Object(platform::gdi::Kind::Bitmap) {}

    int width = 0;
    int height = 0;
    int stride = 0; // bytes per row, top row first
    platform::gdi::PixelFormat format;
    std::vector<RGBQUAD> palette; // for palette formats: the colours at grab time
    unsigned char* bits = nullptr;
    HDC selectedInto = nullptr;

    // Pixel storage: a shared-memory segment the X server can write into,
    // or plain memory.
    platform::gdi::ShmLease shm;
    std::vector<unsigned char> heap;

    unsigned char* Row(int y) const { return bits + std::size_t(y) * std::size_t(stride); }
};

struct HDC__ : platform::gdi::Object {
    HDC__() : Object(platform::gdi::Kind::DeviceContext) {}

    bool display = false;     // the screen itself, not a memory surface
    HBITMAP bitmap = nullptr; // a memory DC's selected bitmap
};

struct HICON__ : platform::gdi::Object {
    HICON__() : Object(platform::gdi::Kind::Cursor) {}

    int width = 0;
    int height = 0;
    int xHot = 0;
    int yHot = 0;
    std::vector<std::uint32_t> argb; // premultiplied, rows top-down
};

namespace platform::gdi {

inline HBITMAP FindBitmap(const void* h) {
    return static_cast<HBITMAP>(Find(h, Kind::Bitmap));
}
inline HDC FindDC(const void* h) {
    return static_cast<HDC>(Find(h, Kind::DeviceContext));
}
inline HICON FindCursor(const void* h) {
    return static_cast<HICON>(Find(h, Kind::Cursor));
}

// The 1 x 1 monochrome bitmap that a new memory device context holds.
HBITMAP StockBitmap();

// A new bitmap with plain memory, zero-filled.
HBITMAP NewHeapBitmap(int width, int height, const PixelFormat& format);

} // namespace platform::gdi
