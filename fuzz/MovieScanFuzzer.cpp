// The leftover scanner over a file holding the input: a movie read from its
// chunks alone. Whatever the bytes, it ends, and every chunk it keeps lies
// inside the file and is counted in its stream's length: recovery copies
// exactly those.
#include "fuzz/FuzzFolder.h"
#include "platform/Results.h"
#include "platform/vfw/MovieScan.h"

using platform::vfw::ScanMovie;
using platform::vfw::StreamState;

namespace {

void CheckStream(const StreamState& stream, std::size_t fileSize) {
    std::uint64_t samples = 0;
    for (const platform::vfw::ChunkEntry& chunk : stream.chunks) {
        if (chunk.offset + chunk.size > fileSize)
            fuzz::Fail("a chunk at " + std::to_string(chunk.offset) + " runs past the file's end");
        samples += stream.IsAudio() ? chunk.size / stream.blockAlign : 1;
    }
    if (samples != stream.length)
        fuzz::Fail("a stream's length is not what its chunks hold");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const platform::FileDescriptor file = fuzz::MemoryFile(data, size);
    std::vector<StreamState> streams;
    if (ScanMovie(file.Get(), streams) != AVIERR_OK) {
        if (!streams.empty())
            fuzz::Fail("a file that is no movie still gives streams");
        return 0;
    }
    for (const StreamState& stream : streams)
        CheckStream(stream, size);
    return 0;
}
