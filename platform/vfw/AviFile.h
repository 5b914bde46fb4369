// A movie file of the AVI services: created by AVIFileOpen, completed when
// it and all its streams are released.
//
// Thread-safety: every call that touches the writer takes the file's lock,
// so a stream's writes and the file's completion never interleave
// byte-wise. The order of video and sound writes (the UI thread and the
// capture thread) is still the caller's to keep: the generator holds one
// lock around its writes and its releases.
#pragma once

#include "platform/vfw/AviStream.h"
#include "platform/vfw/AviWriter.h"

#include <atomic>
#include <memory>
#include <mutex>

struct IAVIFile {
public:
    // Creates (or empties) `path` for writing, or opens an existing movie
    // read-only when `mode` has neither OF_WRITE nor OF_CREATE.
    static HRESULT Open(const char* path, UINT mode, IAVIFile*& file);
    ~IAVIFile();
    IAVIFile(const IAVIFile&) = delete;
    IAVIFile& operator=(const IAVIFile&) = delete;

    void AddRef() { m_references.fetch_add(1, std::memory_order_relaxed); }
    ULONG Release();

    HRESULT CreateStream(const AVISTREAMINFO& info, IAVIStream*& stream);

    // For the file's streams.
    AVISTREAMINFO Info(std::size_t stream);
    HRESULT SetFormat(std::size_t stream, const void* format, std::size_t size);
    void SetHandler(std::size_t stream, FOURCC handler, DWORD quality);
    HRESULT Write(std::size_t stream, const platform::vfw::SampleWrite& write,
                  platform::vfw::WriteResult& result);
    platform::vfw::StreamData Data(std::size_t stream);

private:
    explicit IAVIFile(std::unique_ptr<platform::vfw::AviWriter> writer);
    HRESULT FillGap(std::size_t stream, std::uint32_t samples);

    std::atomic<ULONG> m_references{1};
    std::mutex m_mutex;
    std::unique_ptr<platform::vfw::AviWriter> m_writer; // null when read-only
};
