// A movie file read from its chunks alone.
#include "platform/vfw/MovieScan.h"

#include "platform/Fault.h"
#include "platform/Results.h"
#include "platform/vfw/AviHeaders.h"
#include "platform/vfw/Failure.h"
#include "platform/vfw/StreamSense.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::vfw {
namespace {

constexpr FOURCC F(const char (&s)[5]) {
    return mmioFOURCC(s[0], s[1], s[2], s[3]);
}

// The header list of a movie is a few hundred kilobytes at most, and its
// copy follows it: neither is looked for further in.
constexpr std::uint32_t kLargestHeader = 1u << 24;
constexpr std::size_t kMostStreams = 100; // two-digit chunk ids
// A day of picture at 60 frames a second and more: what the chunks' index
// may cost in memory is bounded whatever the file says.
constexpr std::size_t kMostChunks = std::size_t(1) << 23;
constexpr std::size_t kSearchWindow = std::size_t(1) << 16;

std::uint32_t U32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

std::uint16_t U16(const std::uint8_t* p) {
    return std::uint16_t(p[0] | p[1] << 8);
}

std::uint64_t Padded(std::uint64_t size) {
    return size + size % 2;
}

class Scanner {
public:
    Scanner(int fd, std::uint64_t size) : m_fd(fd), m_size(size) {}

    // The streams, and where their chunks begin.
    HRESULT Header(std::vector<StreamState>& streams, std::uint64_t& chunksAt);
    HRESULT Chunks(std::uint64_t at, std::vector<StreamState>& streams);

private:
    // False past the end of the file, and when the read fails (m_error).
    bool Read(std::uint64_t at, void* data, std::size_t size) {
        if (m_error || at > m_size || size > m_size - at)
            return false;
        if (fault::Hit("scan")) { // a failing disk, for tests
            m_error = EIO;
            return false;
        }
        const ssize_t n = ::pread(m_fd, data, size, off_t(at));
        if (n < 0)
            m_error = errno;
        return n == static_cast<ssize_t>(size);
    }
    bool HeaderList(std::vector<StreamState>& streams, std::uint64_t& end);
    bool CopyAt(std::uint64_t at, std::vector<StreamState>& streams, std::uint64_t& end);
    bool FindCopy(std::vector<StreamState>& streams, std::uint64_t& end);
    static bool StreamLists(const std::uint8_t* data, std::size_t size,
                            std::vector<StreamState>& streams);
    static void StreamList(const std::uint8_t* data, std::size_t size, StreamState& stream);
    bool IsKey(const StreamState& stream, std::uint64_t at, std::uint32_t size);
    static int StreamOf(FOURCC id, std::size_t count, bool& audio);

    int m_fd;
    std::uint64_t m_size;
    int m_error = 0;
};

HRESULT Scanner::Header(std::vector<StreamState>& streams, std::uint64_t& chunksAt) {
    std::vector<StreamState> listed, copied;
    std::uint64_t listEnd = 0, copyEnd = 0;
    const bool listOk = HeaderList(listed, listEnd) && MakesSense(listed);
    // The copy follows a whole header list; past a torn one it is looked for.
    // Behind a whole one it is never searched for: a movie saved by a copy
    // has none, and bytes in its chunks that look like one are data.
    const bool copyOk = listOk ? CopyAt(listEnd, copied, copyEnd) : FindCopy(copied, copyEnd);
    if (m_error)
        return ReadFailure(m_error);
    if (copyOk) {
        // The rate the recording last noted is in the header list alone.
        if (listOk && SameStreams(listed, copied))
            for (std::size_t n = 0; n < copied.size(); ++n)
                copied[n].info = listed[n].info;
        streams = std::move(copied);
        chunksAt = copyEnd;
        return AVIERR_OK;
    }
    if (!listOk)
        return AVIERR_BADFORMAT;
    streams = std::move(listed);
    chunksAt = listEnd;
    return AVIERR_OK;
}

bool Scanner::HeaderList(std::vector<StreamState>& streams, std::uint64_t& end) {
    std::uint8_t head[24];
    if (!Read(0, head, sizeof head) || U32(head) != F("RIFF") || U32(head + 8) != F("AVI ") ||
        U32(head + 12) != F("LIST") || U32(head + 20) != F("hdrl"))
        return false;
    const std::uint32_t listSize = U32(head + 16);
    if (listSize < 4 || listSize > kLargestHeader || listSize - 4 > m_size - sizeof head)
        return false;
    std::vector<std::uint8_t> list(listSize - 4);
    if (!Read(sizeof head, list.data(), list.size()) ||
        !StreamLists(list.data(), list.size(), streams))
        return false;
    end = sizeof head + Padded(list.size());
    return true;
}

// The header copy whose chunk begins at `at`, when it is whole.
bool Scanner::CopyAt(std::uint64_t at, std::vector<StreamState>& streams, std::uint64_t& end) {
    std::uint8_t head[8 + kHeaderCopyPrefix];
    if (!Read(at, head, sizeof head) || U32(head) != F("JUNK") ||
        std::memcmp(head + 8, kHeaderCopySignature, 16) != 0)
        return false;
    const std::uint32_t size = U32(head + 4);
    if (size < kHeaderCopyPrefix || size > kLargestHeader || size > m_size - at - 8)
        return false;
    std::vector<std::uint8_t> data(size - kHeaderCopyPrefix);
    if (!Read(at + sizeof head, data.data(), data.size()) ||
        Crc32(data.data(), data.size()) != U32(head + 8 + 16))
        return false;
    streams.clear();
    if (!StreamLists(data.data(), data.size(), streams) || !MakesSense(streams))
        return false;
    end = at + 8 + Padded(size);
    return true;
}

// The header copy anywhere in the first part of the file, where a torn
// header list cannot say where it ends.
bool Scanner::FindCopy(std::vector<StreamState>& streams, std::uint64_t& end) {
    constexpr std::size_t kHead = 8 + 16; // "JUNK", size, signature
    const std::uint64_t limit = std::min<std::uint64_t>(m_size, 12 + kLargestHeader);
    std::vector<std::uint8_t> window(kSearchWindow);
    for (std::uint64_t from = 12; from + kHead <= limit; from += kSearchWindow - kHead + 1) {
        const std::size_t n = std::size_t(std::min<std::uint64_t>(kSearchWindow, limit - from));
        if (!Read(from, window.data(), n))
            return false;
        for (std::size_t i = 0; i + kHead <= n; ++i)
            if (window[i + 8] == std::uint8_t(kHeaderCopySignature[0]) &&
                U32(&window[i]) == F("JUNK") &&
                std::memcmp(&window[i + 8], kHeaderCopySignature, 16) == 0 &&
                CopyAt(from + i, streams, end))
                return true;
        if (m_error)
            return false;
    }
    return false;
}

// Every "LIST strl" of a header list (or of its copy) as a stream.
bool Scanner::StreamLists(const std::uint8_t* data, std::size_t size,
                          std::vector<StreamState>& streams) {
    for (std::size_t at = 0; at + 12 <= size;) {
        const std::uint32_t id = U32(data + at), length = U32(data + at + 4);
        if (length > size - at - 8)
            return false;
        if (id == F("LIST") && length >= 4 && U32(data + at + 8) == F("strl")) {
            if (streams.size() == kMostStreams)
                return false;
            streams.emplace_back();
            StreamList(data + at + 12, length - 4, streams.back());
        }
        at += 8 + Padded(length);
    }
    return true;
}

void Scanner::StreamList(const std::uint8_t* data, std::size_t size, StreamState& stream) {
    for (std::size_t at = 0; at + 8 <= size;) {
        const std::uint32_t id = U32(data + at), length = U32(data + at + 4);
        const std::uint8_t* p = data + at + 8;
        if (length > size - at - 8)
            return;
        if (id == F("strh") && length >= 48) {
            AVISTREAMINFO& i = stream.info;
            i.fccType = U32(p), i.fccHandler = U32(p + 4), i.dwFlags = U32(p + 8);
            i.wPriority = U16(p + 12), i.wLanguage = U16(p + 14);
            i.dwInitialFrames = U32(p + 16), i.dwScale = U32(p + 20), i.dwRate = U32(p + 24);
            i.dwStart = U32(p + 28), i.dwSuggestedBufferSize = U32(p + 36);
            i.dwQuality = U32(p + 40), i.dwSampleSize = U32(p + 44);
            if (length >= 56)
                i.rcFrame = RECT{std::int16_t(U16(p + 48)), std::int16_t(U16(p + 50)),
                                 std::int16_t(U16(p + 52)), std::int16_t(U16(p + 54))};
        } else if (id == F("strf")) {
            stream.format.assign(p, p + length);
        }
        at += 8 + Padded(length);
    }
    if (stream.IsAudio() && stream.format.size() >= 14)
        stream.blockAlign = U16(stream.format.data() + 12);
}

// "00dc", "01wb"...: the stream the chunk belongs to, or -1.
int Scanner::StreamOf(FOURCC id, std::size_t count, bool& audio) {
    const char c[4] = {char(id & 0xFF), char(id >> 8 & 0xFF), char(id >> 16 & 0xFF),
                       char(id >> 24)};
    if (c[0] < '0' || c[0] > '9' || c[1] < '0' || c[1] > '9')
        return -1;
    const std::size_t n = std::size_t((c[0] - '0') * 10 + (c[1] - '0'));
    audio = c[2] == 'w' && c[3] == 'b';
    const bool video = (c[2] == 'd' && (c[3] == 'c' || c[3] == 'b'));
    return n < count && (audio || video) ? int(n) : -1;
}

// Key frames by the compressor's own marks: the index that would have said
// so was never written.
bool Scanner::IsKey(const StreamState& stream, std::uint64_t at, std::uint32_t size) {
    if (stream.IsAudio() || size == 0)
        return stream.IsAudio();
    const FOURCC codec = stream.format.size() >= 20 ? U32(stream.format.data() + 16) : 0;
    std::uint8_t head[64] = {};
    const std::size_t want = std::min<std::size_t>(size, sizeof head);
    if (!Read(at, head, want))
        return false;
    if (codec == F("H264")) { // Annex B: a key frame starts with its parameter sets or an IDR
        for (std::size_t i = 0; i + 3 < want; ++i)
            if (head[i] == 0 && head[i + 1] == 0 && head[i + 2] == 1) {
                const int type = head[i + 3] & 0x1F;
                return type == 7 || type == 5;
            }
        return false;
    }
    if (codec == F("FMP4")) { // the first VOP's coding type: 0 is intra
        for (std::size_t i = 0; i + 4 < want; ++i)
            if (head[i] == 0 && head[i + 1] == 0 && head[i + 2] == 1 && head[i + 3] == 0xB6)
                return (head[i + 4] >> 6) == 0;
        return false;
    }
    if (codec == F("ZMBV"))
        return head[0] & 1;
    return true; // every frame of the other compressors stands alone
}

HRESULT Scanner::Chunks(std::uint64_t at, std::vector<StreamState>& streams) {
    std::uint8_t head[12];
    std::size_t chunks = 0;
    while (chunks < kMostChunks && Read(at, head, 8)) {
        const std::uint32_t id = U32(head), size = U32(head + 4);
        if (id == F("RIFF") || id == F("LIST")) {
            if (!Read(at, head, 12))
                break;
            const FOURCC form = U32(head + 8);
            if (form == F("AVIX") || form == F("movi") || form == F("rec ")) {
                at += 12; // into the list: its size may be a checkpoint's or none
                continue;
            }
            if (id == F("RIFF"))
                break;
        }
        if (size > m_size - at - 8)
            break; // the torn last chunk
        bool audio = false;
        const int n = StreamOf(id, streams.size(), audio);
        if (n >= 0 && audio == streams[std::size_t(n)].IsAudio() &&
            (!audio || size % streams[std::size_t(n)].blockAlign == 0)) {
            StreamState& s = streams[std::size_t(n)];
            const std::uint32_t samples = audio ? size / s.blockAlign : 1;
            if (samples > ~0u - s.length)
                break; // longer than a stream can say
            s.chunks.push_back({at + 8, size, IsKey(s, at + 8, size)});
            s.length += samples;
            s.largestChunk = std::max(s.largestChunk, size);
            ++chunks;
        } else if (n < 0 && id != F("JUNK") && id != F("LIST") && id != F("idx1") &&
                   (id & 0xFFFF) != (F("ix00") & 0xFFFF)) {
            // Not a movie's: what follows cannot be trusted. Before any chunk
            // it is not known to hold nothing either.
            if (chunks == 0 && !m_error)
                return AVIERR_BADFORMAT;
            break;
        }
        at += 8 + Padded(size);
    }
    return m_error ? ReadFailure(m_error) : AVIERR_OK;
}

} // namespace

HRESULT ScanMovie(int fd, std::vector<StreamState>& streams) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return ReadFailure(errno);
    Scanner scanner(fd, std::uint64_t(st.st_size));
    std::uint64_t next = 0;
    streams.clear();
    HRESULT hr = scanner.Header(streams, next);
    if (hr == AVIERR_OK)
        hr = scanner.Chunks(next, streams);
    if (hr != AVIERR_OK)
        streams.clear();
    return hr;
}

} // namespace platform::vfw
