// The header and index chunks of an AVI file, built as bytes.
//
// The header list keeps one size whatever the file becomes: placeholders
// (JUNK) reserve room for the OpenDML super indexes and the odml list, so a
// small file stays a plain AVI and a large one is patched in place.
#pragma once

#include "platform/vfw/StreamState.h"

#include <cstdint>
#include <vector>

namespace platform::vfw {

// Super index entries reserved per stream: one per RIFF, 2 TiB of movie at
// the default RIFF size.
constexpr std::uint32_t kSuperIndexEntries = 2048;

FOURCC ChunkId(std::size_t stream, bool audio);
FOURCC IndexChunkId(std::size_t stream);

// The whole "LIST hdrl". `openDml` writes the super indexes and the odml
// list instead of their placeholders; `firstRiffFrames` goes into avih.
std::vector<std::uint8_t> HeaderList(const std::vector<StreamState>& streams, bool openDml,
                                     std::uint32_t firstRiffFrames);

// The data of a standard index chunk (ix##) over `chunks` relative to `base`.
std::vector<std::uint8_t> StandardIndex(FOURCC chunkId, std::uint64_t base,
                                        const ChunkEntry* chunks, std::size_t count);

// The data of "idx1": one entry per chunk, in file order, relative to `moviStart`.
struct Idx1Item {
    FOURCC id;
    ChunkEntry chunk;
};
std::vector<std::uint8_t> LegacyIndex(const std::vector<Idx1Item>& items, std::uint64_t moviStart);

} // namespace platform::vfw
