// A movie file read from its chunks alone.
#include "platform/vfw/MovieScan.h"

#include "platform/Results.h"
#include "platform/vfw/Failure.h"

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

// The header list of a movie is a few hundred kilobytes at most.
constexpr std::uint32_t kLargestHeader = 1u << 24;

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

    HRESULT Header(std::vector<StreamState>& streams, std::uint64_t& next);
    void Chunks(std::uint64_t at, std::vector<StreamState>& streams);

private:
    bool Read(std::uint64_t at, void* data, std::size_t size) const {
        return at + size <= m_size &&
               ::pread(m_fd, data, size, off_t(at)) == static_cast<ssize_t>(size);
    }
    void StreamList(const std::uint8_t* data, std::size_t size, StreamState& stream) const;
    bool IsKey(const StreamState& stream, std::uint64_t at, std::uint32_t size) const;
    static int StreamOf(FOURCC id, std::size_t count, bool& audio);

    int m_fd;
    std::uint64_t m_size;
};

HRESULT Scanner::Header(std::vector<StreamState>& streams, std::uint64_t& next) {
    std::uint8_t head[24];
    if (!Read(0, head, sizeof head) || U32(head) != F("RIFF") || U32(head + 8) != F("AVI ") ||
        U32(head + 12) != F("LIST") || U32(head + 20) != F("hdrl"))
        return AVIERR_BADFORMAT;
    const std::uint32_t listSize = U32(head + 16);
    std::vector<std::uint8_t> list(listSize >= 4 && listSize <= kLargestHeader ? listSize - 4 : 0);
    if (list.empty() || !Read(24, list.data(), list.size()))
        return AVIERR_BADFORMAT; // torn inside the header: no chunk can follow
    for (std::size_t at = 0; at + 12 <= list.size();) {
        const std::uint32_t id = U32(&list[at]), size = U32(&list[at + 4]);
        if (size > list.size() - at - 8)
            return AVIERR_BADFORMAT;
        if (id == F("LIST") && size >= 4 && U32(&list[at + 8]) == F("strl")) {
            streams.emplace_back();
            StreamList(&list[at + 12], size - 4, streams.back());
        }
        at += 8 + Padded(size);
    }
    for (const StreamState& s : streams)
        if (s.format.empty() || (s.IsAudio() && s.blockAlign == 0))
            return AVIERR_BADFORMAT;
    next = 24 + Padded(list.size());
    return streams.empty() ? AVIERR_BADFORMAT : AVIERR_OK;
}

void Scanner::StreamList(const std::uint8_t* data, std::size_t size, StreamState& stream) const {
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
bool Scanner::IsKey(const StreamState& stream, std::uint64_t at, std::uint32_t size) const {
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

void Scanner::Chunks(std::uint64_t at, std::vector<StreamState>& streams) {
    std::uint8_t head[12];
    while (Read(at, head, 8)) {
        const std::uint32_t id = U32(head), size = U32(head + 4);
        if (id == F("RIFF") || id == F("LIST")) {
            if (!Read(at, head, 12))
                return;
            const FOURCC form = U32(head + 8);
            if (form == F("AVIX") || form == F("movi") || form == F("rec ")) {
                at += 12; // into the list: its size may be a checkpoint's or none
                continue;
            }
            if (id == F("RIFF"))
                return;
        }
        if (at + 8 + size > m_size)
            return; // the torn last chunk
        bool audio = false;
        const int n = StreamOf(id, streams.size(), audio);
        if (n >= 0 && audio == streams[std::size_t(n)].IsAudio()) {
            StreamState& s = streams[std::size_t(n)];
            const std::uint32_t samples = audio ? size / s.blockAlign : 1;
            s.chunks.push_back({at + 8, size, IsKey(s, at + 8, size)});
            s.length += samples;
            s.largestChunk = std::max(s.largestChunk, size);
        } else if (n < 0 && id != F("JUNK") && id != F("LIST") && id != F("idx1") &&
                   (id & 0xFFFF) != (F("ix00") & 0xFFFF)) {
            return; // not a movie's: what follows cannot be trusted
        }
        at += 8 + Padded(size);
    }
}

} // namespace

HRESULT ScanMovie(int fd, std::vector<StreamState>& streams) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return ReadFailure(errno);
    Scanner scanner(fd, std::uint64_t(st.st_size));
    std::uint64_t next = 0;
    streams.clear();
    if (HRESULT hr = scanner.Header(streams, next); hr != AVIERR_OK) {
        streams.clear();
        return hr;
    }
    scanner.Chunks(next, streams);
    return AVIERR_OK;
}

} // namespace platform::vfw
