// MIT-SHM segment pool.
#include "platform/gdi/ShmPool.h"

#include "platform/gdi/XDisplay.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

namespace platform::gdi {

// Gives back the segment held so far, then empties the source, so that a segment returns to the
// pool once. The move constructor comes through here too.
ShmLease& ShmLease::operator=(ShmLease&& other) noexcept {
    if (this != &other) {
        Reset();
        m_pool = other.m_pool;
        m_segment = other.m_segment;
        other.m_pool = nullptr;
        other.m_segment = nullptr;
    }
    return *this;
}

void ShmLease::Reset() {
    if (m_segment)
        m_pool->Release(m_segment);
    m_pool = nullptr;
    m_segment = nullptr;
}

// Destroys just the free segments. A lease must end before its pool does, because its Reset calls
// back into the pool.
ShmPool::~ShmPool() {
    for (ShmSegment* s : m_free)
        Destroy(s);
}

ShmLease ShmPool::Acquire(std::size_t bytes) {
    // Reuse a free segment that fits without wasting more than half of it.
    for (auto it = m_free.begin(); it != m_free.end(); ++it) {
        // An 8192-byte segment thus serves requests of 4096 to 8192 bytes.
        if ((*it)->size >= bytes && (*it)->size / 2 <= bytes) {
            ShmSegment* s = *it;
            m_free.erase(it);
            return ShmLease(this, s);
        }
    }
    ShmSegment* s = Create(bytes);
    return s ? ShmLease(this, s) : ShmLease();
}

void ShmPool::Release(ShmSegment* segment) {
    m_free.push_back(segment);
    // The front has been free longest; a third free segment pushes it out.
    if (m_free.size() > kMaxFree) {
        Destroy(m_free.front());
        m_free.erase(m_free.begin());
    }
}

ShmSegment* ShmPool::Create(std::size_t bytes) {
    const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    // Rounds up to whole pages: with 4096-byte pages, 5000 bytes become 8192.
    const std::size_t size = (bytes + page - 1) / page * page;
    auto* s = new ShmSegment;
    s->size = size;
    s->info.shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (s->info.shmid < 0) {
        delete s;
        return nullptr;
    }
    s->info.shmaddr = static_cast<char*>(shmat(s->info.shmid, nullptr, 0));
    s->info.readOnly = False;
    bool attached = false;
    if (s->info.shmaddr != reinterpret_cast<char*>(-1)) {
        XErrorTrap trap(m_dpy);
        // XShmAttach merely queues the request; a refusal arrives later as an X error, which Sync
        // waits for. The wait also puts the server's attach before the removal mark, after which
        // some systems allow no new attach.
        attached = XShmAttach(m_dpy, &s->info) && trap.Sync() == Success;
    }
    // Marked for removal at once: the kernel frees it when the last process
    // detaches, even if this one dies.
    shmctl(s->info.shmid, IPC_RMID, nullptr);
    if (!attached) {
        if (s->info.shmaddr != reinterpret_cast<char*>(-1))
            shmdt(s->info.shmaddr);
        delete s;
        return nullptr;
    }
    ++m_total;
    return s;
}

void ShmPool::Destroy(ShmSegment* segment) {
    XShmDetach(m_dpy, &segment->info);
    // Waits until the server has let go of the segment before it is unmapped here.
    XSync(m_dpy, False);
    shmdt(segment->info.shmaddr);
    delete segment;
    --m_total;
}

} // namespace platform::gdi
