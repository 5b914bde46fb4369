// A source of the main loop (a timeout, a watched descriptor) removed by
// its owner when it goes, unless its callback ended it first.
#pragma once

#include <utility>

namespace platform::screencast {

class LoopSource {
public:
    LoopSource() = default;
    ~LoopSource() { Remove(); }
    LoopSource(const LoopSource&) = delete;
    LoopSource& operator=(const LoopSource&) = delete;

    // Holds the source of id `id`, removing the one held before.
    void Hold(unsigned id) {
        Remove();
        m_id = id;
    }
    // Called by a callback that returns G_SOURCE_REMOVE: the loop ends it.
    void Ended() { m_id = 0; }
    void Remove();

private:
    unsigned m_id = 0;
};

} // namespace platform::screencast
