// A movie file of the AVI services.
#include "platform/vfw/AviFile.h"

#include "platform/kernel/PartFile.h"
#include "platform/vfw/Failure.h"
#include "platform/vfw/FileStream.h"
#include "platform/vfw/MovieScan.h"
#include "platform/vfw/RiffLimit.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform::vfw;
using platform::FileDescriptor;

namespace {

// The permissions an ordinary new file gets: 0666 less the umask.
mode_t NewFileMode() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Umask:", 0) == 0)
            return 0666 & ~mode_t(std::stoul(line.substr(6), nullptr, 8));
    return 0644;
}

// `target` made a second name of the file at `path`, atomically, replacing
// what was there.
HRESULT LinkBeside(const std::string& path, int fd, const std::string& target) {
    platform::PartFile partFile(target);
    const std::string& part = partFile.Next();
    if (::link(path.c_str(), part.c_str()) != 0)
        return OpenFailure(errno);
    if (::fchmod(fd, NewFileMode()) != 0 || ::rename(part.c_str(), target.c_str()) != 0) {
        const HRESULT hr = OpenFailure(errno);
        ::unlink(part.c_str());
        return hr;
    }
    return AVIERR_OK;
}

// Gaps longer than this are a caller's mistake, not a dropped frame or a
// late sound buffer.
constexpr std::uint32_t kLargestGap = 1u << 22;
constexpr std::uint32_t kSilenceBytes = 1u << 16;

} // namespace

HRESULT IAVIFile::Open(const char* path, UINT mode, IAVIFile*& file) {
    const bool write = mode & (OF_WRITE | OF_CREATE);
    if (write && !(mode & OF_CREATE))
        return AVIERR_BADFLAGS; // rewriting an existing movie in place is not offered
    const int flags = write ? O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC : O_RDONLY | O_CLOEXEC;
    FileDescriptor fd(::open(path, flags, 0666));
    if (!fd.Valid())
        return OpenFailure(errno);
    if (!write)
        return OpenReading(std::move(fd), file);
    std::unique_ptr<AviWriter> writer(new (std::nothrow) AviWriter(std::move(fd), RiffLimit()));
    if (!writer)
        return AVIERR_MEMORY;
    // Its header list is rewritten at every checkpoint: a copy that never
    // is lets a crash in the middle of one tear nothing for good.
    writer->WriteHeaderCopy();
    file = new (std::nothrow) IAVIFile(std::move(writer));
    if (file) {
        if (mode & OF_TEMPORARY)
            file->m_path = path;
        file->StartCheckpoints();
    }
    return file ? AVIERR_OK : AVIERR_MEMORY;
}

HRESULT IAVIFile::OpenReading(FileDescriptor fd, IAVIFile*& file) {
    std::vector<StreamState> streams;
    if (HRESULT hr = ScanMovie(fd.Get(), streams); hr != AVIERR_OK)
        return hr;
    file = new (std::nothrow) IAVIFile(std::move(fd), std::move(streams));
    return file ? AVIERR_OK : AVIERR_MEMORY;
}

IAVIFile::IAVIFile(std::unique_ptr<AviWriter> writer) : m_writer(std::move(writer)) {}

IAVIFile::IAVIFile(FileDescriptor fd, std::vector<StreamState> streams)
    : m_readFd(std::move(fd)), m_readStreams(std::move(streams)) {}

IAVIFile::~IAVIFile() {
    StopCheckpoints();
    if (m_writer)
        m_writer->Finish();
}

// About once a second: the headers up to date under the lock, then the
// data synced to disk outside it. Between those checkpoints the writeback
// of what was written since is started a few times, without waiting for
// it, so that each sync finds little left to write and the disk is busy
// evenly rather than in a burst once a second.
void IAVIFile::StartCheckpoints() {
    const std::uint32_t interval = CheckpointIntervalMs();
    if (interval == 0)
        return;
    m_checkpointer = std::thread([this, interval] {
        using namespace std::chrono;
        const auto step = milliseconds(std::max<std::uint32_t>(interval / 4, 1));
        auto due = steady_clock::now() + milliseconds(interval);
        std::uint64_t started = 0; // bytes whose writeback has been started
        std::unique_lock lock(m_mutex);
        while (!m_checkpointWake.wait_for(lock, step, [this] { return m_checkpointStop; })) {
            if (!m_writer->Started())
                continue;
            const bool checkpoint = steady_clock::now() >= due;
            if (checkpoint) {
                m_writer->Checkpoint();
                due = steady_clock::now() + milliseconds(interval);
            }
            const int fd = m_writer->Descriptor();
            const std::uint64_t written = m_writer->Written();
            lock.unlock();
            if (written > started) {
                ::sync_file_range(fd, off64_t(started), off64_t(written - started),
                                  SYNC_FILE_RANGE_WRITE);
                started = written;
            }
            if (checkpoint)
                ::fdatasync(fd);
            lock.lock();
        }
    });
}

void IAVIFile::StopCheckpoints() {
    if (!m_checkpointer.joinable())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_checkpointStop = true;
    }
    m_checkpointWake.notify_all();
    m_checkpointer.join();
}

ULONG IAVIFile::Release() {
    const ULONG left = m_references.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
        delete this;
    return left;
}

HRESULT IAVIFile::CreateStream(const AVISTREAMINFO& info, IAVIStream*& stream) {
    if (!m_writer)
        return AVIERR_READONLY;
    if (info.fccType != streamtypeVIDEO && info.fccType != streamtypeAUDIO)
        return AVIERR_UNSUPPORTED;
    if (info.dwRate == 0 || info.dwScale == 0)
        return AVIERR_BADPARAM;
    std::lock_guard lock(m_mutex);
    std::size_t number = 0;
    if (HRESULT hr = m_writer->AddStream(info, number); hr != AVIERR_OK)
        return hr;
    stream = new (std::nothrow) FileStream(this, number);
    return stream ? AVIERR_OK : AVIERR_MEMORY;
}

const StreamState& IAVIFile::Stream(std::size_t stream) const {
    return m_writer ? m_writer->Stream(stream) : m_readStreams[stream];
}

HRESULT IAVIFile::GetStream(DWORD type, LONG index, IAVIStream*& stream) {
    std::lock_guard lock(m_mutex);
    const std::size_t count = m_writer ? m_writer->StreamCount() : m_readStreams.size();
    for (std::size_t n = 0; n < count; ++n) {
        if (type != 0 && Stream(n).info.fccType != type)
            continue;
        if (index-- > 0)
            continue;
        stream = new (std::nothrow) FileStream(this, n);
        return stream ? AVIERR_OK : AVIERR_MEMORY;
    }
    return AVIERR_NODATA;
}

AVISTREAMINFO IAVIFile::Info(std::size_t stream) {
    std::lock_guard lock(m_mutex);
    const StreamState& s = Stream(stream);
    AVISTREAMINFO info = s.info;
    info.dwLength = s.length;
    if (s.IsAudio() && s.blockAlign)
        info.dwSampleSize = s.blockAlign;
    if (!s.chunks.empty())
        info.dwSuggestedBufferSize = s.largestChunk;
    return info;
}

HRESULT IAVIFile::SetFormat(std::size_t stream, const void* format, std::size_t size) {
    std::lock_guard lock(m_mutex);
    if (!m_writer)
        return AVIERR_READONLY;
    return m_writer->SetFormat(stream, format, size);
}

void IAVIFile::SetHandler(std::size_t stream, FOURCC handler, DWORD quality) {
    std::lock_guard lock(m_mutex);
    if (m_writer)
        m_writer->SetHandler(stream, handler, quality);
}

HRESULT IAVIFile::SetRate(std::size_t stream, DWORD rate, DWORD scale) {
    if (rate == 0 || scale == 0)
        return AVIERR_BADPARAM;
    std::lock_guard lock(m_mutex);
    if (!m_writer)
        return AVIERR_READONLY;
    m_writer->SetRate(stream, rate, scale);
    return AVIERR_OK;
}

HRESULT IAVIFile::Write(std::size_t stream, const SampleWrite& write, WriteResult& result) {
    std::lock_guard lock(m_mutex);
    if (!m_writer)
        return AVIERR_READONLY;
    const StreamState& s = m_writer->Stream(stream);
    if (s.format.empty())
        return AVIERR_BADFORMAT;
    if (s.IsAudio() && (s.blockAlign == 0 || write.size % s.blockAlign != 0))
        return AVIERR_BADSIZE;
    // Sound counts its samples by the bytes it brings; a frame is one sample.
    const std::uint32_t samples = s.IsAudio() ? std::uint32_t(write.size) / s.blockAlign : 1;
    if (write.start >= 0 && std::uint32_t(write.start) < s.length)
        return AVIERR_BADPARAM; // written samples are never rewritten
    if (write.start >= 0 && std::uint32_t(write.start) > s.length)
        if (HRESULT hr = FillGap(stream, std::uint32_t(write.start) - s.length); hr != AVIERR_OK)
            return hr;
    const bool key = s.IsAudio() || (write.flags & AVIIF_KEYFRAME);
    if (HRESULT hr = m_writer->Append(stream, write.data, std::uint32_t(write.size), key, samples);
        hr != AVIERR_OK)
        return hr;
    result = {LONG(samples), write.size};
    return AVIERR_OK;
}

// Keeps later samples at their time: a missing frame becomes an empty chunk
// (the player repeats the last picture), missing sound becomes silence.
HRESULT IAVIFile::FillGap(std::size_t stream, std::uint32_t samples) {
    if (samples > kLargestGap)
        return AVIERR_BADPARAM;
    const StreamState& s = m_writer->Stream(stream);
    if (!s.IsAudio()) {
        for (std::uint32_t i = 0; i < samples; ++i)
            if (HRESULT hr = m_writer->Append(stream, nullptr, 0, false, 1); hr != AVIERR_OK)
                return hr;
        return AVIERR_OK;
    }
    WAVEFORMATEX wave{};
    std::memcpy(&wave, s.format.data(), std::min(s.format.size(), sizeof wave));
    const std::vector<std::uint8_t> silence(kSilenceBytes - kSilenceBytes % s.blockAlign,
                                            wave.wBitsPerSample == 8 ? 0x80 : 0);
    std::uint64_t left = std::uint64_t(samples) * s.blockAlign;
    while (left > 0) {
        const auto bytes = std::uint32_t(std::min<std::uint64_t>(left, silence.size()));
        if (HRESULT hr =
                m_writer->Append(stream, silence.data(), bytes, true, bytes / s.blockAlign);
            hr != AVIERR_OK)
            return hr;
        left -= bytes;
    }
    return AVIERR_OK;
}

HRESULT IAVIFile::CompleteAs(const std::vector<AVISTREAMINFO>& infos, const std::string& target) {
    std::unique_lock lock(m_mutex);
    if (!m_writer || m_path.empty() || infos.size() != m_writer->StreamCount())
        return AVIERR_UNSUPPORTED;
    // A file cut short behind the writer's back would be indexed past its end.
    const int fd = m_writer->Descriptor();
    struct stat st {};
    if (::fstat(fd, &st) != 0 || std::uint64_t(st.st_size) < m_writer->Written())
        return AVIERR_UNSUPPORTED;
    for (std::size_t n = 0; n < infos.size(); ++n)
        m_writer->SetInfo(n, infos[n]);
    if (HRESULT hr = m_writer->Finish(); hr != AVIERR_OK)
        return hr;
    const std::string path = m_path;
    lock.unlock();
    if (::fdatasync(fd) != 0)
        return WriteFailure(errno);
    return LinkBeside(path, fd, target);
}

HRESULT IAVIFile::EndWriting() {
    if (!m_writer)
        return AVIERR_OK;
    StopCheckpoints();
    std::lock_guard lock(m_mutex);
    return m_writer->Finish();
}

StreamData IAVIFile::Data(std::size_t stream) {
    std::lock_guard lock(m_mutex);
    return {&Stream(stream), m_writer ? m_writer->Descriptor() : m_readFd.Get(), this, stream};
}
