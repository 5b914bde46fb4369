// What the display services' handles point to. Private to platform/gdi.
#pragma once

#include "platform/gdi/Gdi.h"
#include "platform/gdi/PixelFormat.h"
#include "platform/gdi/ShmPool.h"

#include <cstdint>
#include <vector>

namespace platform::gdi {

enum class Kind { DeviceContext, Bitmap, Cursor, Pen, Brush };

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

struct HPEN__ : platform::gdi::Object {
    HPEN__() : Object(platform::gdi::Kind::Pen) {}
    COLORREF colour = 0;
    int width = 1;
};

struct HBRUSH__ : platform::gdi::Object {
    HBRUSH__() : Object(platform::gdi::Kind::Brush) {}
    COLORREF colour = 0;
    bool hollow = false;
};

struct HDC__ : platform::gdi::Object {
    HDC__() : Object(platform::gdi::Kind::DeviceContext) {}

    bool display = false;         // the screen itself, not a memory surface
    HBITMAP bitmap = nullptr;     // a memory DC's selected bitmap
    unsigned long drawable = 0;   // a window DC's X drawable
    int originX = 0, originY = 0; // where the window's client area starts on it
    HPEN pen = nullptr;
    HBRUSH brush = nullptr;
    int rop2 = R2_COPYPEN;
};

struct HICON__ : platform::gdi::Object {
    HICON__() : Object(platform::gdi::Kind::Cursor) {}

    int width = 0;
    int height = 0;
    int xHot = 0;
    int yHot = 0;
    std::vector<std::uint32_t> argb; // premultiplied, rows top-down
    unsigned long xcursor = 0;       // an X cursor, for shapes that windows show
    unsigned long serial = 0;        // XFixes' serial of the system's current shape
};

namespace platform::gdi {

template <class T> T* FindAs(const void* handle, Kind kind) {
    return static_cast<T*>(Find(handle, kind));
}
inline HBITMAP FindBitmap(const void* h) {
    return FindAs<HBITMAP__>(h, Kind::Bitmap);
}
inline HDC FindDC(const void* h) {
    return FindAs<HDC__>(h, Kind::DeviceContext);
}
inline HICON FindCursor(const void* h) {
    return FindAs<HICON__>(h, Kind::Cursor);
}
inline HPEN FindPen(const void* h) {
    return FindAs<HPEN__>(h, Kind::Pen);
}
inline HBRUSH FindBrush(const void* h) {
    return FindAs<HBRUSH__>(h, Kind::Brush);
}

// The 1 x 1 monochrome bitmap that a new memory device context holds.
HBITMAP StockBitmap();

// A new bitmap with plain memory, zero-filled.
HBITMAP NewHeapBitmap(int width, int height, const PixelFormat& format);

// The pen and brush a new device context holds.
HPEN DefaultPen();
HBRUSH DefaultBrush();

} // namespace platform::gdi
