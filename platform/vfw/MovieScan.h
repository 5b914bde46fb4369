// A movie file read from its chunks alone: the streams' headers and formats
// from its header list, then every whole chunk in file order, up to the
// first one that is torn or not a movie's. A movie that a crash cut off
// reads as far as it was written; a complete one reads whole, its indexes
// passed over rather than trusted.
#pragma once

#include "platform/vfw/StreamState.h"

#include <vector>

namespace platform::vfw {

// AVIERR_BADFORMAT when the file does not begin as a movie with a whole
// header list; the streams' lengths count their whole chunks.
HRESULT ScanMovie(int fd, std::vector<StreamState>& streams);

} // namespace platform::vfw
