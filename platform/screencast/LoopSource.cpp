// Removal of a main loop's source.
#include "platform/screencast/LoopSource.h"

#include <glib.h>

namespace platform::screencast {

void LoopSource::Remove() {
    if (m_id)
        g_source_remove(std::exchange(m_id, 0u));
}

} // namespace platform::screencast
