// What the writer keeps of one stream: its header, its format and the
// index of its chunks, from which it is read back.
#pragma once

#include "platform/Records.h"

#include <cstdint>
#include <vector>

namespace platform::vfw {

struct ChunkEntry {
    std::uint64_t offset = 0; // of the data, past the chunk header
    std::uint32_t size = 0;
    bool key = false;
};

// One entry of a stream's super index: a standard index chunk.
struct IndexEntry {
    std::uint64_t offset = 0; // of the ix## chunk header
    std::uint32_t size = 0;   // of the whole chunk
    std::uint32_t duration = 0;
};

struct StreamState {
    AVISTREAMINFO info{};
    std::vector<std::uint8_t> format;
    std::vector<ChunkEntry> chunks;
    std::vector<IndexEntry> superIndex;
    std::uint32_t length = 0;     // in samples
    std::uint32_t blockAlign = 0; // bytes per sample of a PCM stream, 0 for video
    std::uint32_t largestChunk = 0;
    std::size_t riffFirstChunk = 0; // first chunk of the current RIFF
    std::uint32_t riffFirstSample = 0;

    bool IsAudio() const { return info.fccType == streamtypeAUDIO; }
};

} // namespace platform::vfw
