// A stream of a movie file: its writes go straight into the file.
#pragma once

#include "platform/vfw/AviStream.h"

namespace platform::vfw {

class FileStream : public IAVIStream {
public:
    FileStream(IAVIFile* file, std::size_t number);
    ~FileStream() override;

    HRESULT Info(AVISTREAMINFO& info) override;
    HRESULT SetFormat(LONG position, const void* format, LONG size) override;
    HRESULT Write(const SampleWrite& write, WriteResult& result) override;
    StreamData Data() override;

    // The codec's FOURCC and quality, set by a compressing stream.
    void SetHandler(FOURCC handler, DWORD quality);
    HRESULT SetRate(DWORD rate, DWORD scale);

private:
    IAVIFile* m_file; // holds a reference
    std::size_t m_number;
};

} // namespace platform::vfw
