// Writes a new movie from streams, copying their chunks unchanged and
// interleaving them by time, with progress in percent on the calling thread.
// A stream whose header states more samples than its chunks hold (an
// edited length) is filled up to it as a recording fills a gap: silence
// for sound, repeats of the last picture (empty chunks) for video.
//
// The data streams from file to file (in the kernel where it can); nothing
// of the movie is held in memory but the indexes. The movie is written
// under a temporary name beside the target and renamed at the end, so a
// failed or cancelled save leaves no half-written file and keeps the one it
// would have replaced. A save of every stream of one file being written,
// onto the same file system, copies nothing: that file is completed in
// place and given the target's name.
#pragma once

#include "platform/vfw/AviStream.h"
#include "platform/vfw/AviWriter.h"

#include <string>
#include <vector>

namespace platform::vfw {

class AviSaver {
public:
    AviSaver(std::vector<IAVIStream*> streams, AVISAVECALLBACK progress);
    HRESULT Save(const std::string& path);

private:
    struct Source {
        AVISTREAMINFO info{};
        StreamData data;
        std::size_t next = 0;
        std::uint64_t samples = 0; // before `next`, and of the filling written
        std::uint64_t length = 0;  // what the stream is filled up to
        bool Pending() const { return next < data.state->chunks.size() || samples < length; }
    };

    HRESULT Gather();
    HRESULT SaveInPlace(const std::string& path);
    HRESULT Write(AviWriter& writer);
    HRESULT CopyChunks(AviWriter& writer);
    HRESULT Fill(AviWriter& writer, std::size_t stream, std::uint32_t& bytes);
    std::size_t Earliest() const;
    bool Report(int percent);

    std::vector<IAVIStream*> m_streams;
    AVISAVECALLBACK m_progress;
    std::vector<Source> m_sources;
    std::uint64_t m_totalBytes = 0;
    std::vector<std::uint8_t> m_silence;
    int m_lastPercent = -1;
};

} // namespace platform::vfw
