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

// A second copy of what the header list says of the streams, for a movie
// whose header list is rewritten as it grows: written once, after the
// header list, and never again, so that a crash while the header list is
// being rewritten cannot tear both. A whole "JUNK" chunk (readers skip it):
// kHeaderCopySignature, a CRC-32 of what follows it, then one "LIST strl"
// (strh, strf) per stream.
constexpr char kHeaderCopySignature[17] = "vistrel-headers1";
constexpr std::size_t kHeaderCopyPrefix = 16 + 4; // signature and checksum
std::vector<std::uint8_t> HeaderCopy(const std::vector<StreamState>& streams);

// CRC-32 (the one of zip and PNG).
std::uint32_t Crc32(const std::uint8_t* data, std::size_t size);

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
