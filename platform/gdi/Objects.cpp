// The registry of live objects, the stock bitmap and plain-memory bitmaps.
#include "platform/gdi/GdiObjects.h"

#include "platform/gdi/PixelConvert.h"

#include <mutex>
#include <unordered_set>

namespace platform::gdi {
namespace {

// Keeps the set of live objects, so that a handle can be checked before use, and makes zero-filled
// bitmaps in plain memory. Register and Unregister maintain the set and a count that leaves out
// stock objects, Find looks handles up, and LiveObjects reports the count. One mutex guards both
// the set and the count.
std::mutex g_mutex;
std::unordered_set<const void*> g_live;
std::size_t g_counted = 0;

} // namespace

void Register(Object* object) {
    std::lock_guard lock(g_mutex);
    g_live.insert(object);
    if (!object->stock)
        ++g_counted;
}

void Unregister(Object* object) {
    std::lock_guard lock(g_mutex);
    // Erasing an unknown object yields 0, so a repeated call leaves the count alone. The stock
    // flag must still be what it was at Register.
    if (g_live.erase(object) && !object->stock)
        --g_counted;
}

Object* Find(const void* handle, Kind kind) {
    if (!handle)
        return nullptr;
    std::lock_guard lock(g_mutex);
    // The address is looked up before anything is read through it, so a stale handle is not
    // dereferenced.
    if (!g_live.count(handle))
        return nullptr;
    auto* object = static_cast<Object*>(const_cast<void*>(handle));
    return object->kind == kind ? object : nullptr;
}

std::size_t LiveObjects() {
    std::lock_guard lock(g_mutex);
    return g_counted;
}

HBITMAP StockBitmap() {
    static HBITMAP stock = [] {
        auto* b = new HBITMAP__;
        b->stock = true;
        b->width = b->height = 1;
        b->format = MonochromeFormat();
        b->stride = DibStride(1, 1);
        b->heap.assign(std::size_t(b->stride), 0);
        b->bits = b->heap.data();
        Register(b);
        return b;
    }();
    return stock;
}

HBITMAP NewHeapBitmap(int width, int height, const PixelFormat& format) {
    auto* b = new HBITMAP__;
    b->width = width;
    b->height = height;
    b->format = format;
    b->stride = DibStride(width, format.bitsPerPixel);
    b->heap.assign(std::size_t(b->stride) * std::size_t(height), 0);
    // bits points into heap, so heap must not be resized afterwards.
    b->bits = b->heap.data();
    Register(b);
    return b;
}

} // namespace platform::gdi
