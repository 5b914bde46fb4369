// A movie file read from its chunks alone: the streams' headers and formats
// from its header list, then every whole chunk in file order, up to the
// first one that is torn or not a movie's. A movie that a crash cut off
// reads as far as it was written; a complete one reads whole, its indexes
// passed over rather than trusted.
//
// A header list that is torn or makes no sense (a stream of no known kind,
// an unknown codec, an impossible size) is read again from the copy that a
// movie being recorded keeps beside it (HeaderCopy); its rate, which only
// the header list keeps up to date, is then the one the movie began with.
//
// Any bytes can be given: every size read from the file is checked against
// the file and capped before it is used, so a damaged or hostile file costs
// at most a bounded amount of memory and one pass over its length.
#pragma once

#include "platform/vfw/StreamState.h"

#include <vector>

namespace platform::vfw {

// AVIERR_OK with the streams, their lengths counting their whole chunks
// (none when the file ends before its first chunk: it holds nothing).
// AVIERR_BADFORMAT when no header that makes sense can be found, or when
// what follows the header is no movie's chunk. A failed read gives the
// read's result and leaves its errno in LastFileErrno(): the file is then
// not known to hold what was found.
HRESULT ScanMovie(int fd, std::vector<StreamState>& streams);

} // namespace platform::vfw
