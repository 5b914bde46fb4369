// The RIFF size limit that new files are written with.
#pragma once

#include <cstdint>

namespace platform::vfw {

std::uint64_t RiffLimit();

} // namespace platform::vfw
