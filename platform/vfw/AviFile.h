// A movie file of the AVI services: created by AVIFileOpen, completed when
// it and all its streams are released; or an existing movie opened to be
// read, its streams found from its whole chunks (so that one a crash cut
// off opens too).
//
// A file being written keeps itself recoverable: about once a second a
// thread of its own brings its headers up to the chunks written and syncs
// the data to disk, outside the file's lock, so the writers never wait for
// the disk; between those syncs it starts the writeback of what was
// written, so that a sync finds little left.
//
// Thread-safety: every call that touches the writer takes the file's lock,
// so a stream's writes and the file's completion never interleave
// byte-wise. The order of video and sound writes (the UI thread and the
// capture thread) is still the caller's to keep: the generator holds one
// lock around its writes and its releases.
#pragma once

#include "platform/kernel/FileDescriptor.h"
#include "platform/vfw/AviStream.h"
#include "platform/vfw/AviWriter.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

struct IAVIFile {
public:
    // Creates (or empties) `path` for writing, or opens an existing movie
    // read-only when `mode` has neither OF_WRITE nor OF_CREATE.
    static HRESULT Open(const char* path, UINT mode, IAVIFile*& file);
    // Opens the movie that `fd` reads, read-only, its streams found from its
    // whole chunks.
    static HRESULT OpenReading(platform::FileDescriptor fd, IAVIFile*& file);
    ~IAVIFile();
    IAVIFile(const IAVIFile&) = delete;
    IAVIFile& operator=(const IAVIFile&) = delete;

    void AddRef() { m_references.fetch_add(1, std::memory_order_relaxed); }
    ULONG Release();

    HRESULT CreateStream(const AVISTREAMINFO& info, IAVIStream*& stream);
    // The `index`-th stream of `type` (any type when 0).
    HRESULT GetStream(DWORD type, LONG index, IAVIStream*& stream);

    // For the file's streams.
    AVISTREAMINFO Info(std::size_t stream);
    HRESULT SetFormat(std::size_t stream, const void* format, std::size_t size);
    void SetHandler(std::size_t stream, FOURCC handler, DWORD quality);
    HRESULT SetRate(std::size_t stream, DWORD rate, DWORD scale);
    HRESULT Write(std::size_t stream, const platform::vfw::SampleWrite& write,
                  platform::vfw::WriteResult& result);
    platform::vfw::StreamData Data(std::size_t stream);

    // A save that takes every stream of this temporary movie (OF_TEMPORARY)
    // being written, in order and with their data unchanged, needs no copy:
    // the file is completed in place with the streams' headers as `infos`
    // give them, synced, and made `target` by a second name (same file
    // system only). Writes end there. AVIERR_UNSUPPORTED (and nothing done)
    // where that cannot be.
    HRESULT CompleteAs(const std::vector<AVISTREAMINFO>& infos, const std::string& target);
    // Completes a file being written (index, headers) now, with its result;
    // writes end there. The same result every time after.
    HRESULT EndWriting();

private:
    explicit IAVIFile(std::unique_ptr<platform::vfw::AviWriter> writer);
    IAVIFile(platform::FileDescriptor fd, std::vector<platform::vfw::StreamState> streams);
    HRESULT FillGap(std::size_t stream, std::uint32_t samples);
    const platform::vfw::StreamState& Stream(std::size_t stream) const;
    void StartCheckpoints();
    void StopCheckpoints();

    std::atomic<ULONG> m_references{1};
    std::mutex m_mutex;
    std::unique_ptr<platform::vfw::AviWriter> m_writer; // null when read-only
    std::string m_path;                                 // of a temporary movie being written
    // A movie opened for reading: its descriptor and what its chunks hold.
    platform::FileDescriptor m_readFd;
    std::vector<platform::vfw::StreamState> m_readStreams;

    std::thread m_checkpointer;
    std::condition_variable m_checkpointWake;
    bool m_checkpointStop = false; // under m_mutex
};

namespace platform::vfw {

// How often files being written are checkpointed and synced; 0 turns it off.
std::uint32_t CheckpointIntervalMs();

} // namespace platform::vfw
