// A stream of a movie file.
#include "platform/vfw/FileStream.h"

#include "platform/vfw/AviFile.h"

#include <cstring>

namespace platform::vfw {
namespace {

// Presents one numbered stream of a movie file as a stream object: calls are passed on to the file
// with the stream's number, and the data stays there. Only a new format is examined first, so that
// the file receives just uncompressed PCM sound or a plausible bitmap header.
HRESULT CheckFormat(bool audio, const void* format, LONG size) {
    if (audio) {
        WAVEFORMATEX wave{};
        // PCM may come as 16 bytes without the trailing cbSize, which then stays zero. Negative
        // sizes end here too, before the cast below.
        if (size < 16)
            return AVIERR_BADFORMAT;
        std::memcpy(&wave, format, std::min<std::size_t>(std::size_t(size), sizeof wave));
        // The block must match its parts: 2 channels of 16 bits need 2 * ((16 + 7) / 8) = 4 bytes,
        // and 12-bit samples take 2 bytes each.
        const bool pcm = wave.wFormatTag == WAVE_FORMAT_PCM && wave.nChannels > 0 &&
                         wave.nSamplesPerSec > 0 && wave.wBitsPerSample > 0 &&
                         wave.nBlockAlign == wave.nChannels * ((wave.wBitsPerSample + 7) / 8);
        return pcm ? AVIERR_OK : AVIERR_BADFORMAT;
    }
    BITMAPINFOHEADER header{};
    if (size < LONG(sizeof header))
        return AVIERR_BADFORMAT;
    std::memcpy(&header, format, sizeof header);
    // biSize may exceed the plain header when codec data follows, but not the bytes given. A
    // negative height is a top-down picture and passes.
    const bool sane = header.biSize >= sizeof header && header.biSize <= DWORD(size) &&
                      header.biWidth > 0 && header.biHeight != 0;
    return sane ? AVIERR_OK : AVIERR_BADFORMAT;
}

} // namespace

FileStream::FileStream(IAVIFile* file, std::size_t number) : m_file(file), m_number(number) {
    // The reference keeps the file alive as long as the stream, even if the caller releases the
    // file first.
    m_file->AddRef();
}

FileStream::~FileStream() {
    m_file->Release();
}

HRESULT FileStream::Info(AVISTREAMINFO& info) {
    info = m_file->Info(m_number);
    return AVIERR_OK;
}

HRESULT FileStream::SetFormat(LONG position, const void* format, LONG size) {
    if (position != 0)
        return AVIERR_UNSUPPORTED; // one format for the whole stream
    const bool audio = m_file->Info(m_number).fccType == streamtypeAUDIO;
    if (HRESULT hr = CheckFormat(audio, format, size); hr != AVIERR_OK)
        return hr;
    return m_file->SetFormat(m_number, format, std::size_t(size));
}

HRESULT FileStream::Write(const SampleWrite& write, WriteResult& result) {
    return m_file->Write(m_number, write, result);
}

StreamData FileStream::Data() {
    return m_file->Data(m_number);
}

void FileStream::SetHandler(FOURCC handler, DWORD quality) {
    m_file->SetHandler(m_number, handler, quality);
}

HRESULT FileStream::SetRate(DWORD rate, DWORD scale) {
    return m_file->SetRate(m_number, rate, scale);
}

} // namespace platform::vfw
