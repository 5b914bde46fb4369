// Whether the headers read from a movie make sense: streams of a kind this
// program writes, in a format a player can open. A header list torn or
// damaged on disk rarely passes, so recovery knows when to rebuild it.
#pragma once

#include "platform/vfw/StreamState.h"

#include <vector>

namespace platform::vfw {

// At least one video stream and every stream whole: video of a known codec
// (or 24- or 32-bit rows) and a size a compressor takes, the frame in its
// header of the same size; 8- or 16-bit PCM sound whose header and format
// agree.
bool MakesSense(const std::vector<StreamState>& streams);

// The same streams, formats and frames, whatever rates their videos state.
bool SameStreams(const std::vector<StreamState>& a, const std::vector<StreamState>& b);

} // namespace platform::vfw
