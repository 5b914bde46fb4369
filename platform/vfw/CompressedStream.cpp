// A stream that compresses each frame written to it into a file's video stream.
#include "platform/vfw/CompressedStream.h"

#include <cstring>

namespace platform::vfw {

CompressedStream::CompressedStream(FileStream* target, const Codec& codec, int quality,
                                   int keyEvery)
    : m_target(target), m_codec(codec), m_quality(quality), m_keyEvery(keyEvery) {
    m_target->AddRef();
}

CompressedStream::~CompressedStream() {
    EndWriting(); // whoever needs its result asked for it before
    m_target->Release();
}

// The encoder's last packets; no frame is taken after them.
HRESULT CompressedStream::EndWriting() {
    if (m_ended)
        return m_endResult;
    m_ended = true;
    if (m_encoder) {
        WriteResult ignored;
        m_endResult = m_encoder->Flush([&](const std::uint8_t* data, std::uint32_t size, bool key) {
            return WritePacket(-1, data, size, key, ignored);
        });
    }
    return m_endResult;
}

HRESULT CompressedStream::Info(AVISTREAMINFO& info) {
    return m_target->Info(info);
}

HRESULT CompressedStream::SetFormat(LONG position, const void* format, LONG size) {
    if (position != 0 || m_formatSet)
        return AVIERR_UNSUPPORTED; // the frame size is fixed once the encoder runs
    if (!format || size < LONG(sizeof m_input))
        return AVIERR_BADFORMAT;
    std::memcpy(&m_input, format, sizeof m_input);
    if (!Accepts(m_codec, m_input))
        return AVIERR_BADFORMAT;
    const LONG height = m_input.biHeight < 0 ? -m_input.biHeight : m_input.biHeight;
    m_frameBytes =
        std::uint32_t((m_input.biWidth * m_input.biBitCount + 31) / 32 * 4) * std::uint32_t(height);
    AVISTREAMINFO info{};
    m_target->Info(info);
    std::vector<std::uint8_t> output;
    if (m_codec.encoder) {
        const EncoderSettings settings{info.dwRate, info.dwScale, m_quality, m_keyEvery};
        if (HRESULT hr = FrameEncoder::Open(m_codec, m_input, settings, m_encoder); hr != AVIERR_OK)
            return hr;
        output = m_encoder->Format();
    } else {
        BITMAPINFOHEADER rows = m_input;
        rows.biSize = sizeof rows;
        rows.biSizeImage = m_frameBytes;
        rows.biClrUsed = rows.biClrImportant = 0;
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&rows);
        output.assign(bytes, bytes + sizeof rows);
    }
    if (HRESULT hr = m_target->SetFormat(0, output.data(), LONG(output.size())); hr != AVIERR_OK)
        return hr;
    m_target->SetHandler(m_codec.fourcc, m_quality < 0 ? DWORD(-1) : DWORD(m_quality));
    m_formatSet = true;
    return AVIERR_OK;
}

HRESULT CompressedStream::Write(const SampleWrite& write, WriteResult& result) {
    if (!m_formatSet)
        return AVIERR_BADFORMAT;
    if (m_ended)
        return AVIERR_UNSUPPORTED;
    if (write.samples == 1 && write.size == 0)
        return WriteRepeat(write.start, result);
    if (write.samples != 1 || write.size < 0 || std::uint32_t(write.size) < m_frameBytes)
        return AVIERR_BADSIZE;
    const HRESULT hr = Compress(write, result);
    m_framed = m_framed || hr == AVIERR_OK;
    return hr;
}

HRESULT CompressedStream::Compress(const SampleWrite& write, WriteResult& result) {
    if (!m_encoder)
        return WritePacket(write.start, write.data, m_frameBytes, true, result);
    LONG start = write.start;
    return m_encoder->Encode(
        static_cast<const std::uint8_t*>(write.data), write.changed,
        [&](const std::uint8_t* data, std::uint32_t size, bool key) {
            const HRESULT hr = WritePacket(start, data, size, key, result);
            start = -1; // any further packet follows it
            return hr;
        },
        (write.flags & AVIIF_MAKEKEYFRAME) != 0);
}

// The frame before once more: an empty chunk, which costs the compressor
// nothing and tells the reader to show what it showed. The compressor
// never learns of it; its frames reach the file as soon as they are made,
// so the repeat follows the frame it repeats.
HRESULT CompressedStream::WriteRepeat(LONG start, WriteResult& result) {
    if (!m_framed)
        return AVIERR_BADPARAM; // nothing to repeat yet
    return WritePacket(start, nullptr, 0, false, result);
}

HRESULT CompressedStream::WritePacket(LONG start, const void* data, std::uint32_t size, bool key,
                                      WriteResult& result) {
    const SampleWrite packet{start, 1, data, LONG(size), key ? AVIIF_KEYFRAME : 0, {}};
    return m_target->Write(packet, result);
}

StreamData CompressedStream::Data() {
    return m_target->Data();
}

} // namespace platform::vfw
