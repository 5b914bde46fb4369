// Writes a new movie from streams, copying their chunks unchanged.
#include "platform/vfw/AviSaver.h"

#include "platform/Results.h"
#include "platform/kernel/PartFile.h"
#include "platform/vfw/AviFile.h"
#include "platform/vfw/Failure.h"
#include "platform/vfw/RiffLimit.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace platform::vfw {
namespace {

// A new file beside its target that no one else has: created exclusively,
// with the permissions an ordinary new file gets.
FileDescriptor CreateBeside(PartFile& part, int& error) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        FileDescriptor fd(::open(part.Next().c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (fd.Valid())
            return fd;
        error = errno;
        if (error != EEXIST)
            break;
    }
    return FileDescriptor();
}

} // namespace

AviSaver::AviSaver(std::vector<IAVIStream*> streams, AVISAVECALLBACK progress)
    : m_streams(std::move(streams)), m_progress(progress) {}

HRESULT AviSaver::Save(const std::string& path) {
    if (HRESULT hr = Gather(); hr != AVIERR_OK)
        return hr;
    if (SaveInPlace(path) == AVIERR_OK) {
        Report(100);
        return AVIERR_OK;
    }
    PartFile part(path);
    int error = 0;
    FileDescriptor fd = CreateBeside(part, error);
    if (!fd.Valid())
        return OpenFailure(error);
    const std::string& partName = part.Name();
    HRESULT hr = AVIERR_OK;
    {
        AviWriter writer(std::move(fd), RiffLimit());
        hr = Write(writer);
        // On disk before it takes the name: a power cut after the rename
        // must not leave an empty movie where the old file was.
        if (hr == AVIERR_OK && ::fdatasync(writer.Descriptor()) != 0)
            hr = WriteFailure(errno);
    }
    if (hr == AVIERR_OK && ::rename(partName.c_str(), path.c_str()) != 0)
        hr = OpenFailure(errno);
    if (hr != AVIERR_OK) {
        ::unlink(partName.c_str());
        return hr;
    }
    Report(100); // too late to cancel: the movie is there
    return AVIERR_OK;
}

// Every stream of one file being written, in its order: that file becomes
// the movie, without a copy of its data.
HRESULT AviSaver::SaveInPlace(const std::string& path) {
    IAVIFile* file = m_sources.empty() ? nullptr : m_sources.front().data.file;
    std::vector<AVISTREAMINFO> infos;
    for (std::size_t n = 0; n < m_sources.size(); ++n) {
        if (m_sources[n].data.file != file || m_sources[n].data.number != n ||
            m_sources[n].length > m_sources[n].data.state->length)
            return AVIERR_UNSUPPORTED;
        infos.push_back(m_sources[n].info);
    }
    if (!file || !Report(0))
        return AVIERR_UNSUPPORTED;
    return file->CompleteAs(infos, path);
}

HRESULT AviSaver::Gather() {
    for (IAVIStream* stream : m_streams) {
        Source source;
        if (HRESULT hr = stream->Info(source.info); hr != AVIERR_OK)
            return hr;
        source.data = stream->Data();
        if (!source.data.state || source.data.descriptor < 0)
            return AVIERR_NODATA;
        if (source.data.state->format.empty())
            return AVIERR_BADFORMAT;
        for (const ChunkEntry& chunk : source.data.state->chunks)
            m_totalBytes += chunk.size;
        const StreamState& state = *source.data.state;
        source.length = std::max<std::uint64_t>(source.info.dwLength, state.length);
        if (state.IsAudio() && (state.blockAlign == 0 || state.format.size() < 16))
            source.length = state.length; // no format to make silence in
        if (state.IsAudio())
            m_totalBytes += (source.length - state.length) * state.blockAlign;
        m_sources.push_back(source);
    }
    return AVIERR_OK;
}

HRESULT AviSaver::Write(AviWriter& writer) {
    for (const Source& source : m_sources) {
        std::size_t number = 0;
        if (HRESULT hr = writer.AddStream(source.info, number); hr != AVIERR_OK)
            return hr;
        const std::vector<std::uint8_t>& format = source.data.state->format;
        if (HRESULT hr = writer.SetFormat(number, format.data(), format.size()); hr != AVIERR_OK)
            return hr;
        writer.SetHandler(number, source.info.fccHandler, source.info.dwQuality);
    }
    if (!Report(0))
        return AVIERR_USERABORT;
    if (HRESULT hr = CopyChunks(writer); hr != AVIERR_OK)
        return hr;
    return writer.Finish();
}

HRESULT AviSaver::CopyChunks(AviWriter& writer) {
    std::uint64_t done = 0;
    for (std::size_t n = Earliest(); n < m_sources.size(); n = Earliest()) {
        Source& s = m_sources[n];
        if (s.next == s.data.state->chunks.size()) {
            std::uint32_t bytes = 0;
            if (HRESULT hr = Fill(writer, n, bytes); hr != AVIERR_OK)
                return hr;
            done += bytes;
            continue;
        }
        const ChunkEntry& chunk = s.data.state->chunks[s.next++];
        const std::uint32_t align = s.data.state->blockAlign;
        const std::uint32_t samples = align ? chunk.size / align : 1;
        if (HRESULT hr = writer.AppendFrom(n, s.data.descriptor, chunk.offset, chunk.size,
                                           chunk.key, samples);
            hr != AVIERR_OK)
            return hr;
        s.samples += samples;
        done += chunk.size;
        // Streams of empty chunks only (zero-length writes) have no bytes to count.
        const std::uint64_t percent = m_totalBytes ? done * 100 / m_totalBytes : 99;
        if (!Report(int(std::min<std::uint64_t>(99, percent))))
            return AVIERR_USERABORT;
    }
    return AVIERR_OK;
}

// A piece of the filling past the stream's last chunk: a repeat of the
// last picture, or a piece of silence.
HRESULT AviSaver::Fill(AviWriter& writer, std::size_t stream, std::uint32_t& bytes) {
    Source& s = m_sources[stream];
    const StreamState& state = *s.data.state;
    if (!state.IsAudio()) {
        bytes = 0;
        s.samples += 1;
        return writer.Append(stream, nullptr, 0, false, 1);
    }
    constexpr std::size_t kSilenceBytes = 1u << 16;
    const std::uint16_t bits = std::uint16_t(state.format[14] | state.format[15] << 8);
    m_silence.assign(kSilenceBytes - kSilenceBytes % state.blockAlign, bits == 8 ? 0x80 : 0);
    const std::uint64_t samples =
        std::min<std::uint64_t>(s.length - s.samples, m_silence.size() / state.blockAlign);
    bytes = std::uint32_t(samples * state.blockAlign);
    s.samples += samples;
    return writer.Append(stream, m_silence.data(), bytes, true, std::uint32_t(samples));
}

// The stream whose next chunk starts first in time (at the edited rates).
std::size_t AviSaver::Earliest() const {
    std::size_t best = m_sources.size();
    long double bestTime = 0;
    for (std::size_t n = 0; n < m_sources.size(); ++n) {
        const Source& s = m_sources[n];
        if (!s.Pending())
            continue;
        const long double time =
            (long double)s.samples * s.info.dwScale / (s.info.dwRate ? s.info.dwRate : 1);
        if (best == m_sources.size() || time < bestTime)
            best = n, bestTime = time;
    }
    return best;
}

// False when the progress function asks to stop. Each percentage is
// reported once, 100 only when the movie is complete.
bool AviSaver::Report(int percent) {
    if (percent == m_lastPercent)
        return true;
    m_lastPercent = percent;
    return !m_progress || m_progress(percent) == 0;
}

} // namespace platform::vfw
