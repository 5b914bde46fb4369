// A stream that compresses each frame written to it into a file's video
// stream, with one compressor of Compressor.h. The encoder opens when the
// input format is set and is drained when the stream is released. A frame
// of no bytes repeats the one before, as an empty chunk.
#pragma once

#include "platform/vfw/AviStream.h"
#include "platform/vfw/Compressor.h"
#include "platform/vfw/FileStream.h"
#include "platform/vfw/FrameEncoder.h"

#include <memory>

namespace platform::vfw {

class CompressedStream : public IAVIStream {
public:
    CompressedStream(FileStream* target, const Codec& codec, int quality, int keyEvery);
    ~CompressedStream() override;

    HRESULT Info(AVISTREAMINFO& info) override;
    HRESULT SetFormat(LONG position, const void* format, LONG size) override;
    HRESULT Write(const SampleWrite& write, WriteResult& result) override;
    StreamData Data() override;
    HRESULT EndWriting() override;

private:
    HRESULT Compress(const SampleWrite& write, WriteResult& result);
    HRESULT WriteRepeat(LONG start, WriteResult& result);
    HRESULT WritePacket(LONG start, const void* data, std::uint32_t size, bool key,
                        WriteResult& result);

    FileStream* m_target; // holds a reference
    const Codec& m_codec;
    int m_quality;
    int m_keyEvery;
    BITMAPINFOHEADER m_input{};
    std::uint32_t m_frameBytes = 0;
    bool m_formatSet = false;
    bool m_framed = false;                   // a frame was written: there is one to repeat
    std::unique_ptr<FrameEncoder> m_encoder; // null for uncompressed frames
    bool m_ended = false;
    HRESULT m_endResult = AVIERR_OK;
};

} // namespace platform::vfw
