// The one clock the sound's timing is read from: steady, so a change of the
// system's time never looks like sound early or late.
#pragma once

#include <chrono>
#include <cstdint>

namespace platform::wavein {

inline std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace platform::wavein
