// The header and index chunks of an AVI file, built as bytes.
#include "platform/vfw/AviHeaders.h"

#include <algorithm>
#include <cstdlib>

namespace platform::vfw {
namespace {

constexpr DWORD AVIF_HASINDEX = 0x00000010;
constexpr DWORD AVIF_ISINTERLEAVED = 0x00000100;
// Data size of a full super index: 24 bytes of fixed fields plus 2048 entries of 16 bytes, 32792
// in all. The JUNK placeholder takes the same number, so either one fits in the other's place.
constexpr std::uint32_t kSuperIndexBytes = 24 + 16 * kSuperIndexEntries;
constexpr std::uint32_t kDmlhBytes = 248;
constexpr std::uint32_t kOdmlListBytes = 4 + 8 + kDmlhBytes; // data of "LIST odml"

// Little-endian bytes appended to a vector; chunk sizes patched on closing.
class Bytes {
public:
    explicit Bytes(std::vector<std::uint8_t>& out) : m_out(out) {}
    void U8(std::uint8_t v) { m_out.push_back(v); }
    void U16(std::uint16_t v) { U8(v & 0xFF), U8(v >> 8); }
    void U32(std::uint32_t v) { U16(v & 0xFFFF), U16(v >> 16); }
    void U64(std::uint64_t v) { U32(std::uint32_t(v)), U32(std::uint32_t(v >> 32)); }
    void Raw(const std::vector<std::uint8_t>& v) { m_out.insert(m_out.end(), v.begin(), v.end()); }
    void Zeros(std::size_t n) { m_out.insert(m_out.end(), n, 0); }
    // Returns the offset of the chunk's data, not a pointer, because the vector may reallocate
    // before End uses it. The size stays zero until then.
    std::size_t Begin(FOURCC id) {
        U32(id), U32(0);
        return m_out.size();
    }
    // The returned offset lies before the form type, so the list's size counts those four bytes,
    // as RIFF requires.
    std::size_t BeginList(FOURCC form) {
        const std::size_t at = Begin(mmioFOURCC('L', 'I', 'S', 'T'));
        U32(form);
        return at;
    }
    // Inner chunks must be ended before the one around them, since the size is whatever has been
    // appended since dataStart.
    void End(std::size_t dataStart) {
        const std::uint32_t size = std::uint32_t(m_out.size() - dataStart);
        for (int i = 0; i < 4; ++i)
            m_out[dataStart - 4 + i] = std::uint8_t(size >> (8 * i));
        // RIFF aligns chunks to even offsets. The pad byte comes after the size is taken: three
        // bytes of data store size 3 and occupy 4, and an enclosing list counts all 4.
        if (size % 2)
            U8(0);
    }

private:
    std::vector<std::uint8_t>& m_out;
};

// The first stream that is not sound supplies the file-wide picture values; null for a movie of
// sound alone.
const StreamState* VideoStream(const std::vector<StreamState>& streams) {
    for (const StreamState& s : streams)
        if (!s.IsAudio())
            return &s;
    return nullptr;
}

std::uint32_t Saturate(std::uint64_t v) {
    return std::uint32_t(std::min<std::uint64_t>(v, ~0u));
}

// Until a chunk exists the caller's suggestion stands; afterwards the largest chunk written
// replaces it.
std::uint32_t SuggestedBuffer(const StreamState& s) {
    return s.chunks.empty() ? s.info.dwSuggestedBufferSize : s.largestChunk;
}

// Sums a peak estimate per stream. Sound at rate 44100, scale 1 and 4-byte blocks adds 176400;
// video assumes every frame is as big as the largest, so 50000 bytes at 30000/1001 adds 1498501. A
// zero scale counts as 1 to avoid dividing by zero.
std::uint32_t MaxBytesPerSec(const std::vector<StreamState>& streams) {
    std::uint64_t total = 0;
    for (const StreamState& s : streams) {
        const std::uint64_t rate = s.info.dwRate, scale = std::max<DWORD>(s.info.dwScale, 1);
        if (s.IsAudio())
            total += rate * s.blockAlign / scale;
        else
            total += std::uint64_t(s.largestChunk) * rate / scale;
    }
    return Saturate(total);
}

void MainHeader(Bytes& b, const std::vector<StreamState>& streams, std::uint32_t frames) {
    const StreamState* video = VideoStream(streams);
    std::uint32_t buffer = 0, width = 0, height = 0, usPerFrame = 0;
    for (const StreamState& s : streams)
        buffer = std::max(buffer, SuggestedBuffer(s));
    if (video) {
        // Rate 30000 with scale 1001 gives 33366 microseconds, rounded down. A zero rate leaves
        // the field 0 instead of dividing by it.
        if (video->info.dwRate)
            usPerFrame = Saturate(1000000ull * video->info.dwScale / video->info.dwRate);
        width = std::uint32_t(video->info.rcFrame.right - video->info.rcFrame.left);
        height = std::uint32_t(video->info.rcFrame.bottom - video->info.rcFrame.top);
    }
    const std::size_t at = b.Begin(mmioFOURCC('a', 'v', 'i', 'h'));
    b.U32(usPerFrame), b.U32(MaxBytesPerSec(streams)), b.U32(0);
    b.U32(AVIF_HASINDEX | (streams.size() > 1 ? AVIF_ISINTERLEAVED : 0));
    b.U32(frames), b.U32(0), b.U32(std::uint32_t(streams.size())), b.U32(buffer);
    b.U32(width), b.U32(height), b.Zeros(16);
    b.End(at);
}

void StreamHeader(Bytes& b, const StreamState& s) {
    const AVISTREAMINFO& i = s.info;
    const std::size_t at = b.Begin(mmioFOURCC('s', 't', 'r', 'h'));
    b.U32(i.fccType), b.U32(i.fccHandler), b.U32(i.dwFlags), b.U16(i.wPriority);
    b.U16(i.wLanguage), b.U32(i.dwInitialFrames), b.U32(i.dwScale), b.U32(i.dwRate);
    // Length and buffer size come from what was written, not from the caller's info, so a header
    // rebuilt later follows the stream as it grows.
    b.U32(i.dwStart), b.U32(s.length), b.U32(SuggestedBuffer(s)), b.U32(i.dwQuality);
    b.U32(s.blockAlign);
    b.U16(std::uint16_t(i.rcFrame.left)), b.U16(std::uint16_t(i.rcFrame.top));
    b.U16(std::uint16_t(i.rcFrame.right)), b.U16(std::uint16_t(i.rcFrame.bottom));
    b.End(at);
}

void SuperIndex(Bytes& b, const StreamState& s, std::size_t number) {
    const std::size_t at = b.Begin(mmioFOURCC('i', 'n', 'd', 'x'));
    b.U16(4), b.U8(0), b.U8(0); // four longs an entry, an index of indexes
    b.U32(std::uint32_t(s.superIndex.size())), b.U32(ChunkId(number, s.IsAudio()));
    b.Zeros(12);
    for (const IndexEntry& e : s.superIndex)
        b.U64(e.offset), b.U32(e.size), b.U32(e.duration);
    // Zeroing the unused entries keeps the chunk at kSuperIndexBytes: 3 entries leave 2045 * 16 =
    // 32720 bytes. The subtraction is unsigned, so superIndex must not exceed kSuperIndexEntries.
    b.Zeros(16 * (kSuperIndexEntries - s.superIndex.size()));
    b.End(at);
}

void Junk(Bytes& b, std::uint32_t size) {
    const std::size_t at = b.Begin(mmioFOURCC('J', 'U', 'N', 'K'));
    b.Zeros(size);
    b.End(at);
}

void OdmlList(Bytes& b, const StreamState* video) {
    const std::size_t list = b.BeginList(mmioFOURCC('o', 'd', 'm', 'l'));
    const std::size_t at = b.Begin(mmioFOURCC('d', 'm', 'l', 'h'));
    // This is the video length over the whole movie, whereas avih receives only the first RIFF's
    // frames.
    b.U32(video ? video->length : 0), b.Zeros(kDmlhBytes - 4);
    b.End(at);
    b.End(list);
}

char Digit(std::size_t n) {
    return char('0' + n % 10);
}

} // namespace

// Stream 3 gives "03wb" for sound and "03dc" for video. Two decimal digits keep the ids distinct
// for stream numbers below 100.
FOURCC ChunkId(std::size_t stream, bool audio) {
    return audio ? mmioFOURCC(Digit(stream / 10), Digit(stream), 'w', 'b')
                 : mmioFOURCC(Digit(stream / 10), Digit(stream), 'd', 'c');
}

FOURCC IndexChunkId(std::size_t stream) {
    return mmioFOURCC('i', 'x', Digit(stream / 10), Digit(stream));
}

// With the same streams and format sizes, both values of openDml give the same number of bytes, so
// the list can be rewritten in place without moving the movie data behind it.
std::vector<std::uint8_t> HeaderList(const std::vector<StreamState>& streams, bool openDml,
                                     std::uint32_t firstRiffFrames) {
    std::vector<std::uint8_t> out;
    Bytes b(out);
    const std::size_t hdrl = b.BeginList(mmioFOURCC('h', 'd', 'r', 'l'));
    MainHeader(b, streams, firstRiffFrames);
    for (std::size_t n = 0; n < streams.size(); ++n) {
        const std::size_t strl = b.BeginList(mmioFOURCC('s', 't', 'r', 'l'));
        StreamHeader(b, streams[n]);
        const std::size_t strf = b.Begin(mmioFOURCC('s', 't', 'r', 'f'));
        // The format is copied as given, and its length is the one part of a stream's list that
        // varies; changing it later would shift everything after it.
        b.Raw(streams[n].format);
        b.End(strf);
        if (openDml)
            SuperIndex(b, streams[n], n);
        else
            Junk(b, kSuperIndexBytes);
        b.End(strl);
    }
    if (openDml)
        OdmlList(b, VideoStream(streams));
    else
        Junk(b, kOdmlListBytes);
    b.End(hdrl);
    return out;
}

std::vector<std::uint8_t> HeaderCopy(const std::vector<StreamState>& streams) {
    std::vector<std::uint8_t> out;
    Bytes b(out);
    const std::size_t junk = b.Begin(mmioFOURCC('J', 'U', 'N', 'K'));
    // Sixteen characters are written; the array's terminating zero stays out of the file.
    for (std::size_t i = 0; i < 16; ++i)
        b.U8(std::uint8_t(kHeaderCopySignature[i]));
    const std::size_t sum = out.size();
    b.U32(0);
    for (const StreamState& s : streams) {
        const std::size_t strl = b.BeginList(mmioFOURCC('s', 't', 'r', 'l'));
        StreamHeader(b, s);
        const std::size_t strf = b.Begin(mmioFOURCC('s', 't', 'r', 'f'));
        b.Raw(s.format);
        b.End(strf);
        b.End(strl);
    }
    // The checksum has to wait until every strl is ended, because ending patches sizes inside the
    // range it covers. It starts after its own four bytes, so filling them in does not alter it.
    const std::uint32_t crc = Crc32(out.data() + sum + 4, out.size() - sum - 4);
    for (int i = 0; i < 4; ++i)
        out[sum + std::size_t(i)] = std::uint8_t(crc >> (8 * i));
    b.End(junk);
    return out;
}

std::uint32_t Crc32(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = ~0u;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

std::vector<std::uint8_t> StandardIndex(FOURCC chunkId, std::uint64_t base,
                                        const ChunkEntry* chunks, std::size_t count) {
    std::vector<std::uint8_t> out;
    out.reserve(24 + 8 * count);
    Bytes b(out);
    b.U16(2), b.U8(0), b.U8(1); // two longs an entry, an index of chunks
    b.U32(std::uint32_t(count)), b.U32(chunkId), b.U64(base), b.U32(0);
    for (std::size_t i = 0; i < count; ++i) {
        // Offsets are stored in 32 bits relative to base, so each chunk must start at or after
        // base and less than 4 GiB beyond it.
        b.U32(std::uint32_t(chunks[i].offset - base));
        // The top bit marks a chunk that is not a key frame, which leaves 31 bits for the size:
        // 200 bytes without a key become 0x800000C8.
        b.U32(chunks[i].size | (chunks[i].key ? 0 : 0x80000000u));
    }
    return out;
}

std::vector<std::uint8_t> LegacyIndex(const std::vector<Idx1Item>& items, std::uint64_t moviStart) {
    constexpr DWORD AVIIF_KEYFRAME = 0x10;
    std::vector<std::uint8_t> out;
    out.reserve(16 * items.size());
    Bytes b(out);
    for (const Idx1Item& item : items) {
        b.U32(item.id), b.U32(item.chunk.key ? AVIIF_KEYFRAME : 0);
        // Chunk offsets point at the data, while idx1 wants the chunk header 8 bytes earlier. Data
        // at 232 with moviStart 220 is stored as 4. The result must fit in 32 bits.
        b.U32(std::uint32_t(item.chunk.offset - 8 - moviStart)), b.U32(item.chunk.size);
    }
    return out;
}

} // namespace platform::vfw
