// The stream handle of the AVI services: reference counted, released by
// AVIStreamRelease. Three kinds: a stream of a file, a compressing stream in
// front of one, and an editable view of one.
#pragma once

#include "platform/Results.h"
#include "platform/vfw/StreamState.h"
#include "platform/vfw/Vfw.h"

#include <atomic>

namespace platform::vfw {

// What a save copies from a stream: its chunks, read from `descriptor`;
// the file and stream number they belong to.
struct StreamData {
    const StreamState* state = nullptr;
    int descriptor = -1;
    IAVIFile* file = nullptr;
    std::size_t number = 0;
};

struct SampleWrite {
    LONG start = 0;
    LONG samples = 0;
    const void* data = nullptr;
    LONG size = 0;
    DWORD flags = 0;
    ChangedRows changed; // of a video frame
};

struct WriteResult {
    LONG samples = 0;
    LONG bytes = 0;
};

} // namespace platform::vfw

struct IAVIStream {
    IAVIStream() = default;
    virtual ~IAVIStream() = default;
    IAVIStream(const IAVIStream&) = delete;
    IAVIStream& operator=(const IAVIStream&) = delete;

    void AddRef() { m_references.fetch_add(1, std::memory_order_relaxed); }
    ULONG Release();

    virtual HRESULT Info(AVISTREAMINFO& info) = 0;
    virtual HRESULT SetFormat(LONG position, const void* format, LONG size) = 0;
    virtual HRESULT Write(const platform::vfw::SampleWrite& write,
                          platform::vfw::WriteResult& result) = 0;
    virtual HRESULT SetInfo(const AVISTREAMINFO&) { return AVIERR_UNSUPPORTED; }
    // Writes what the release would (a compressor's last packets), now.
    virtual HRESULT EndWriting() { return AVIERR_OK; }
    virtual platform::vfw::StreamData Data() = 0;

private:
    std::atomic<ULONG> m_references{1};
};
