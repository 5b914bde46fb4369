// Writes an AVI file: streams with their headers and formats, chunks
// appended in the order they come, indexes kept in memory and written at the
// end. Past the RIFF limit the file continues in OpenDML "AVIX" lists with
// standard indexes (ix##) and super indexes (indx), so it stays valid at any
// length; a file that never reaches the limit stays a plain AVI with idx1.
//
// Not thread-safe: the file that owns it serialises the calls.
#pragma once

#include "platform/Results.h"
#include "platform/vfw/RiffFile.h"
#include "platform/vfw/StreamState.h"

#include <cstdint>
#include <vector>

namespace platform::vfw {

class AviWriter {
public:
    AviWriter(FileDescriptor file, std::uint64_t riffLimit);

    // Writes a second copy of the streams' headers after the header list
    // (HeaderCopy), for a file whose header list checkpoints rewrite. Before
    // the first chunk.
    void WriteHeaderCopy() { m_headerCopy = true; }

    // Streams and formats can be added until the first chunk is written.
    HRESULT AddStream(const AVISTREAMINFO& info, std::size_t& number);
    HRESULT SetFormat(std::size_t stream, const void* format, std::size_t size);
    void SetHandler(std::size_t stream, FOURCC handler, DWORD quality);

    // Appends one chunk of `stream`; `samples` is its length in samples.
    HRESULT Append(std::size_t stream, const void* data, std::uint32_t size, bool key,
                   std::uint32_t samples);
    // The same, the data read from `source` at `offset`.
    HRESULT AppendFrom(std::size_t stream, int source, std::uint64_t offset, std::uint32_t size,
                       bool key, std::uint32_t samples);

    // Closes the lists and writes the indexes and final headers. Once only:
    // later calls give the first one's result.
    HRESULT Finish();
    // Brings the headers and the open lists' sizes up to the chunks written
    // so far, so that the file reads as a movie (without an index) should
    // its writer never finish it. Chunks still come after it.
    HRESULT Checkpoint();
    // Sets a stream's rate (its time base) from now on, for the headers the
    // next checkpoint and the end write.
    void SetRate(std::size_t stream, DWORD rate, DWORD scale);
    // Sets what a stream's header says of it (rate, scale, name, quality...);
    // its type, length and sizes stay the data's own.
    void SetInfo(std::size_t stream, const AVISTREAMINFO& info);

    const StreamState& Stream(std::size_t stream) const { return m_streams[stream]; }
    std::size_t StreamCount() const { return m_streams.size(); }
    bool Started() const { return m_started; }
    int Descriptor() const { return m_file.Descriptor(); }
    // The bytes written so far.
    std::uint64_t Written() const { return m_file.Position(); }

private:
    HRESULT Start();
    HRESULT MakeRoom(std::size_t stream, std::uint32_t size);
    HRESULT NextRiff();
    HRESULT WriteStandardIndexes();
    HRESULT WriteLegacyIndex();
    HRESULT WriteEnd();
    std::uint64_t ClosingBytes() const;
    void Record(std::size_t stream, std::uint32_t size, bool key, std::uint32_t samples);

    RiffFile m_file;
    std::uint64_t m_riffLimit;
    std::vector<StreamState> m_streams;
    bool m_headerCopy = false;
    bool m_started = false;
    bool m_finished = false;
    HRESULT m_finishResult = AVIERR_OK; // a failed finish stays failed
    std::uint64_t m_headerStart = 0;
    std::uint64_t m_riffStart = 0;
    std::uint64_t m_moviStart = 0; // the list header of the current movi
    std::size_t m_riffCount = 0;
    std::size_t m_riffChunks = 0; // chunks in the current RIFF
    std::uint32_t m_firstRiffFrames = 0;
};

} // namespace platform::vfw
