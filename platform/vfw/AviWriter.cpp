// Writes an AVI file, switching to OpenDML RIFF lists past the limit.
#include "platform/vfw/AviWriter.h"

#include "platform/Results.h"
#include "platform/vfw/AviHeaders.h"

#include <algorithm>
#include <cstring>

namespace platform::vfw {
namespace {

// Builds an AVI file chunk by chunk. Append and AppendFrom both go through MakeRoom, which writes
// the headers on the first chunk and opens a new RIFF when the current one would pass the limit;
// Record then notes the chunk in its stream's in-memory state. The indexes, the list sizes and the
// frame counts are derived from that state, so a chunk is recorded only once it has been written.
// Streams and formats come first, then chunks, with Checkpoint allowed in between, then Finish.
constexpr FOURCC kRiff = mmioFOURCC('R', 'I', 'F', 'F');
constexpr FOURCC kList = mmioFOURCC('L', 'I', 'S', 'T');
constexpr FOURCC kMovi = mmioFOURCC('m', 'o', 'v', 'i');
constexpr std::size_t kMaxStreams = 100; // two-digit chunk ids

// RIFF data is padded to an even length, so 5 bytes take 6 in the file; the pad byte is not part
// of the chunk's stated size.
std::uint64_t Padded(std::uint64_t size) {
    return size + size % 2;
}

// The first video stream stands for the whole movie; with audio only the frame count is 0.
std::uint32_t VideoLength(const std::vector<StreamState>& streams) {
    for (const StreamState& s : streams)
        if (!s.IsAudio())
            return s.length;
    return 0;
}

} // namespace

AviWriter::AviWriter(FileDescriptor file, std::uint64_t riffLimit)
    : m_file(std::move(file)), m_riffLimit(riffLimit) {}

HRESULT AviWriter::AddStream(const AVISTREAMINFO& info, std::size_t& number) {
    // Ids hold two digits, so stream numbers run from 0 to 99. A stream added after the start
    // would be absent from the headers already written.
    if (m_started || m_streams.size() >= kMaxStreams)
        return AVIERR_UNSUPPORTED;
    StreamState state;
    state.info = info;
    m_streams.push_back(std::move(state));
    number = m_streams.size() - 1;
    return AVIERR_OK;
}

HRESULT AviWriter::SetFormat(std::size_t stream, const void* format, std::size_t size) {
    StreamState& s = m_streams[stream];
    const auto* bytes = static_cast<const std::uint8_t*>(format);
    std::vector<std::uint8_t> copy(bytes, bytes + size);
    // Once the headers are on disk, setting the same bytes again succeeds and changes nothing; any
    // other format is refused.
    if (m_started)
        return copy == s.format ? AVIERR_OK : AVIERR_UNSUPPORTED;
    if (s.IsAudio()) {
        WAVEFORMATEX wave{};
        // A format shorter than WAVEFORMATEX, such as a 16-byte PCM one, fills only the leading
        // fields; the rest stay zero.
        std::memcpy(&wave, format, std::min(size, sizeof wave));
        s.blockAlign = wave.nBlockAlign;
    }
    s.format = std::move(copy);
    return AVIERR_OK;
}

void AviWriter::SetHandler(std::size_t stream, FOURCC handler, DWORD quality) {
    m_streams[stream].info.fccHandler = handler;
    m_streams[stream].info.dwQuality = quality;
}

HRESULT AviWriter::Append(std::size_t stream, const void* data, std::uint32_t size, bool key,
                          std::uint32_t samples) {
    // Must come before any use of m_streams[stream]: MakeRoom is what rejects a bad stream number.
    // It may also switch to a new RIFF, which moves the file position.
    if (HRESULT hr = MakeRoom(stream, size); hr != AVIERR_OK)
        return hr;
    // iovec has no const form; the data is only read. An empty chunk passes no parts at all,
    // leaving just the chunk header.
    const iovec part{const_cast<void*>(data), size};
    if (HRESULT hr = m_file.WriteChunk(ChunkId(stream, m_streams[stream].IsAudio()),
                                       std::span(&part, size ? 1 : 0));
        hr != AVIERR_OK)
        return hr;
    Record(stream, size, key, samples);
    return AVIERR_OK;
}

HRESULT AviWriter::AppendFrom(std::size_t stream, int source, std::uint64_t offset,
                              std::uint32_t size, bool key, std::uint32_t samples) {
    if (HRESULT hr = MakeRoom(stream, size); hr != AVIERR_OK)
        return hr;
    if (HRESULT hr =
            m_file.CopyChunk(ChunkId(stream, m_streams[stream].IsAudio()), source, offset, size);
        hr != AVIERR_OK)
        return hr;
    Record(stream, size, key, samples);
    return AVIERR_OK;
}

void AviWriter::Record(std::size_t stream, std::uint32_t size, bool key, std::uint32_t samples) {
    StreamState& s = m_streams[stream];
    // The position is now past the chunk and its padding, so stepping back by the padded size
    // gives the start of the data: a 5-byte chunk ending at 1006 has its data at 1000.
    const std::uint64_t end = m_file.Position();
    // An empty video chunk repeats the frame before: never one to start from.
    s.chunks.push_back({end - Padded(size), size, key && (size > 0 || s.IsAudio())});
    s.length += samples;
    s.largestChunk = std::max(s.largestChunk, size);
    ++m_riffChunks;
}

HRESULT AviWriter::Start() {
    std::uint64_t riff = 0;
    if (HRESULT hr = m_file.BeginList(kRiff, mmioFOURCC('A', 'V', 'I', ' '), riff); hr != AVIERR_OK)
        return hr;
    m_headerStart = m_file.Position();
    // A first version of the header list, with no frames yet. Checkpoint and WriteEnd later write
    // over it at m_headerStart, so its size must not change between calls, or it would run into
    // what follows. The optional copy behind it is written only here.
    std::vector<std::uint8_t> header = HeaderList(m_streams, false, 0);
    if (m_headerCopy) { // beside the header list, written with it in one go
        const std::vector<std::uint8_t> copy = HeaderCopy(m_streams);
        header.insert(header.end(), copy.begin(), copy.end());
    }
    if (HRESULT hr = m_file.Append(header.data(), header.size()); hr != AVIERR_OK)
        return hr;
    if (HRESULT hr = m_file.BeginList(kList, kMovi, m_moviStart); hr != AVIERR_OK)
        return hr;
    m_riffStart = riff;
    m_riffCount = 1;
    // Set last, so that a failure in any step above leaves the writer not started.
    m_started = true;
    return AVIERR_OK;
}

// The bytes still to come when the current RIFF is closed: its standard
// indexes, and idx1 in the first one.
std::uint64_t AviWriter::ClosingBytes() const {
    // The +1 here and below counts the chunk about to be written, charged to every stream. One
    // stream with 10 chunks in this RIFF gives 8 + 16 * 11 = 184 for idx1 and 32 + 8 * 11 = 120
    // for its index, 304 in all. In later RIFFs, which get no idx1, the estimate is merely high.
    std::uint64_t bytes = 8 + 16 * (m_riffChunks + 1);
    for (const StreamState& s : m_streams)
        bytes += 8 + 24 + 8 * (s.chunks.size() - s.riffFirstChunk + 1);
    return bytes;
}

HRESULT AviWriter::MakeRoom(std::size_t stream, std::uint32_t size) {
    if (m_finished || stream >= m_streams.size())
        return AVIERR_BADHANDLE;
    if (!m_started)
        if (HRESULT hr = Start(); hr != AVIERR_OK)
            return hr;
    const std::uint64_t riffBytes = m_file.Position() - m_riffStart;
    // A RIFF without chunks takes the next one whatever its size; otherwise a chunk larger than
    // the limit could never be placed. The 8 is the chunk's own header.
    if (m_riffChunks == 0 || riffBytes + 8 + Padded(size) + ClosingBytes() <= m_riffLimit)
        return AVIERR_OK;
    return NextRiff();
}

HRESULT AviWriter::NextRiff() {
    // Checked for all streams before anything is written. Room must remain for this RIFF's entry
    // and for the one WriteEnd adds: with N entries, a stream holding N - 2 passes, goes to N - 1
    // here and is full at the end.
    for (const StreamState& s : m_streams)
        if (s.superIndex.size() + 1 >= kSuperIndexEntries)
            return AVIERR_FILEWRITE; // no room left in the super index
    // Taken before the pending chunk is recorded, so it counts just the frames that lie in the
    // first RIFF.
    if (m_riffCount == 1)
        m_firstRiffFrames = VideoLength(m_streams);
    // The order fixes the nesting: standard indexes lie inside movi, so they precede its EndList;
    // idx1 lies after movi but inside the RIFF, so it goes between the two EndList calls.
    if (HRESULT hr = WriteStandardIndexes(); hr != AVIERR_OK)
        return hr;
    if (HRESULT hr = m_file.EndList(m_moviStart); hr != AVIERR_OK)
        return hr;
    if (m_riffCount == 1)
        if (HRESULT hr = WriteLegacyIndex(); hr != AVIERR_OK)
            return hr;
    if (HRESULT hr = m_file.EndList(m_riffStart); hr != AVIERR_OK)
        return hr;
    if (HRESULT hr = m_file.BeginList(kRiff, mmioFOURCC('A', 'V', 'I', 'X'), m_riffStart);
        hr != AVIERR_OK)
        return hr;
    if (HRESULT hr = m_file.BeginList(kList, kMovi, m_moviStart); hr != AVIERR_OK)
        return hr;
    ++m_riffCount;
    m_riffChunks = 0;
    return AVIERR_OK;
}

HRESULT AviWriter::WriteStandardIndexes() {
    // Skips the list's id and size, so offsets count from the 'movi' type code.
    const std::uint64_t base = m_moviStart + 8;
    for (std::size_t n = 0; n < m_streams.size(); ++n) {
        StreamState& s = m_streams[n];
        const std::size_t count = s.chunks.size() - s.riffFirstChunk;
        // A stream silent in this RIFF gets neither an index chunk nor a super index entry.
        if (count == 0)
            continue;
        const std::vector<std::uint8_t> data =
            StandardIndex(ChunkId(n, s.IsAudio()), base, s.chunks.data() + s.riffFirstChunk, count);
        // Built before the write, while the position is still that of the index chunk's header;
        // the size includes those 8 bytes. The duration covers this RIFF alone: a length of 250
        // with riffFirstSample at 100 gives 150.
        const IndexEntry entry{m_file.Position(), std::uint32_t(8 + data.size()),
                               s.length - s.riffFirstSample};
        const iovec part{const_cast<std::uint8_t*>(data.data()), data.size()};
        if (HRESULT hr = m_file.WriteChunk(IndexChunkId(n), std::span(&part, 1)); hr != AVIERR_OK)
            return hr;
        s.superIndex.push_back(entry);
        // Moves the marks on so that the next RIFF's index starts with the chunks that follow.
        s.riffFirstChunk = s.chunks.size();
        s.riffFirstSample = s.length;
    }
    return AVIERR_OK;
}

HRESULT AviWriter::WriteLegacyIndex() {
    // The chunks of the first RIFF in file order: merge the streams by offset.
    // An empty chunk written last has its data where the file ends.
    std::vector<Idx1Item> items;
    // One cursor per stream. Each round takes the lowest offset among the cursors and advances
    // that one; best equal to the stream count means none is left.
    std::vector<std::size_t> next(m_streams.size(), 0);
    const std::uint64_t end = m_file.Position();
    for (;;) {
        std::size_t best = m_streams.size();
        for (std::size_t n = 0; n < m_streams.size(); ++n) {
            const auto& c = m_streams[n].chunks;
            if (next[n] < c.size() && c[next[n]].offset <= end &&
                (best == m_streams.size() ||
                 c[next[n]].offset < m_streams[best].chunks[next[best]].offset))
                best = n;
        }
        if (best == m_streams.size())
            break;
        items.push_back(
            {ChunkId(best, m_streams[best].IsAudio()), m_streams[best].chunks[next[best]++]});
    }
    const std::vector<std::uint8_t> data = LegacyIndex(items, m_moviStart + 8);
    const iovec part{const_cast<std::uint8_t*>(data.data()), data.size()};
    return m_file.WriteChunk(mmioFOURCC('i', 'd', 'x', '1'),
                             std::span(&part, data.empty() ? 0 : 1));
}

HRESULT AviWriter::Checkpoint() {
    if (!m_started || m_finished)
        return AVIERR_OK;
    const bool openDml = m_riffCount > 1;
    // After the first RIFF the frame count stays the one saved by NextRiff; until then it follows
    // the stream's current length.
    const std::vector<std::uint8_t> header =
        HeaderList(m_streams, openDml, openDml ? m_firstRiffFrames : VideoLength(m_streams));
    if (HRESULT hr = m_file.WriteAt(m_headerStart, header.data(), header.size()); hr != AVIERR_OK)
        return hr;
    // The list starts are kept, so the same lists can be ended again later, once more chunks have
    // been added.
    if (HRESULT hr = m_file.EndList(m_moviStart); hr != AVIERR_OK)
        return hr;
    return m_file.EndList(m_riffStart);
}

void AviWriter::SetRate(std::size_t stream, DWORD rate, DWORD scale) {
    if (stream < m_streams.size() && rate && scale) {
        m_streams[stream].info.dwRate = rate;
        m_streams[stream].info.dwScale = scale;
    }
}

void AviWriter::SetInfo(std::size_t stream, const AVISTREAMINFO& info) {
    if (stream >= m_streams.size() || info.dwRate == 0 || info.dwScale == 0)
        return;
    AVISTREAMINFO& s = m_streams[stream].info;
    // The type survives the overwrite; length and format are held outside info and are not
    // touched.
    const DWORD type = s.fccType;
    s = info;
    s.fccType = type;
}

HRESULT AviWriter::Finish() {
    if (m_finished)
        return m_finishResult;
    // A file that never got a chunk still receives its headers and an empty movi.
    if (!m_started)
        if (HRESULT hr = Start(); hr != AVIERR_OK)
            return hr;
    // Set before the writing, so a failed end is not attempted twice and no chunk can follow it.
    m_finished = true;
    m_finishResult = WriteEnd();
    return m_finishResult;
}

// The indexes, the lists' sizes and the headers that complete the file.
HRESULT AviWriter::WriteEnd() {
    const bool openDml = m_riffCount > 1;
    // A file with a single RIFF gets no standard indexes, only idx1; one with several had its idx1
    // written by NextRiff.
    if (openDml)
        if (HRESULT hr = WriteStandardIndexes(); hr != AVIERR_OK)
            return hr;
    if (HRESULT hr = m_file.EndList(m_moviStart); hr != AVIERR_OK)
        return hr;
    if (!openDml) {
        m_firstRiffFrames = VideoLength(m_streams);
        if (HRESULT hr = WriteLegacyIndex(); hr != AVIERR_OK)
            return hr;
    }
    if (HRESULT hr = m_file.EndList(m_riffStart); hr != AVIERR_OK)
        return hr;
    // Last, because the headers need the super index entries that WriteStandardIndexes has just
    // added.
    const std::vector<std::uint8_t> header = HeaderList(m_streams, openDml, m_firstRiffFrames);
    return m_file.WriteAt(m_headerStart, header.data(), header.size());
}

} // namespace platform::vfw
