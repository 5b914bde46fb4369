// MIT-SHM segments for grabs, reused across grabs so that a recording does
// not create and attach a segment every frame.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <cstddef>
#include <vector>

namespace platform::gdi {

class ShmPool;

struct ShmSegment {
    XShmSegmentInfo info{};
    std::size_t size = 0;
};

// A segment on loan from the pool; goes back to the pool when destroyed.
class ShmLease {
public:
    ShmLease() = default;
    ShmLease(ShmPool* pool, ShmSegment* segment) : m_pool(pool), m_segment(segment) {}
    ShmLease(ShmLease&& other) noexcept { *this = std::move(other); }
    ShmLease& operator=(ShmLease&& other) noexcept;
    ~ShmLease() { Reset(); }

    explicit operator bool() const { return m_segment != nullptr; }
    unsigned char* Data() const {
        return reinterpret_cast<unsigned char*>(m_segment->info.shmaddr);
    }
    XShmSegmentInfo* Info() const { return &m_segment->info; }
    void Reset();

private:
    ShmPool* m_pool = nullptr;
    ShmSegment* m_segment = nullptr;
};

class ShmPool {
public:
    explicit ShmPool(Display* dpy) : m_dpy(dpy) {}
    ~ShmPool();
    ShmPool(const ShmPool&) = delete;
    ShmPool& operator=(const ShmPool&) = delete;

    // A segment of at least `bytes`, attached to the server; empty when the
    // server refuses to attach one (a remote display, say).
    ShmLease Acquire(std::size_t bytes);
    void Release(ShmSegment* segment);

    // Segments this pool holds, lent or free.
    std::size_t Segments() const { return m_total; }

private:
    ShmSegment* Create(std::size_t bytes);
    void Destroy(ShmSegment* segment);

    static constexpr std::size_t kMaxFree = 2;
    Display* m_dpy;
    std::vector<ShmSegment*> m_free;
    std::size_t m_total = 0;
};

} // namespace platform::gdi
