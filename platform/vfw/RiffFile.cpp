// A RIFF file being written, with sizes patched on closing and failed
// chunks cut off.
#include "platform/vfw/RiffFile.h"

#include "platform/Results.h"
#include "platform/vfw/Failure.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <unistd.h>

namespace platform::vfw {
namespace {

struct ChunkHeader {
    FOURCC id;
    std::uint32_t size;
};
// The header goes to the file straight from memory, so the struct must hold its two fields and no
// padding.
static_assert(sizeof(ChunkHeader) == 8);

constexpr std::size_t kCopyBuffer = 1 << 20;

} // namespace

// The size field counts the data alone, neither header nor pad byte: 5 bytes of data are written
// with size 5 and take 8 + 5 + 1 = 14 bytes of file. The field has 32 bits, so the parts together
// must stay below 4 GiB.
HRESULT RiffFile::WriteChunk(FOURCC id, std::span<const iovec> parts) {
    std::uint64_t size = 0;
    for (const iovec& p : parts)
        size += p.iov_len;
    const ChunkHeader header{id, std::uint32_t(size)};
    static const char pad = 0;
    std::vector<iovec> all;
    all.reserve(parts.size() + 2);
    all.push_back({const_cast<ChunkHeader*>(&header), sizeof header});
    all.insert(all.end(), parts.begin(), parts.end());
    if (size % 2)
        all.push_back({const_cast<char*>(&pad), 1});
    const std::uint64_t start = m_position;
    if (HRESULT hr = WriteAll(start, std::move(all)); hr != AVIERR_OK)
        return Fail(hr, start);
    m_position = start + sizeof header + size + size % 2;
    return AVIERR_OK;
}

// Header, data and pad go out as separate writes, and the position moves only after the last one.
// A failure in any of them cuts back to `start`, so no header is left without its data.
HRESULT RiffFile::CopyChunk(FOURCC id, int source, std::uint64_t offset, std::uint32_t size) {
    const std::uint64_t start = m_position;
    const ChunkHeader header{id, size};
    if (HRESULT hr = WriteAll(start, {{const_cast<ChunkHeader*>(&header), sizeof header}});
        hr != AVIERR_OK)
        return Fail(hr, start);
    if (HRESULT hr = CopyRange(source, offset, start + sizeof header, size); hr != AVIERR_OK)
        return Fail(hr, start);
    if (size % 2) {
        static const char pad = 0;
        if (HRESULT hr = WriteAll(start + sizeof header + size, {{const_cast<char*>(&pad), 1}});
            hr != AVIERR_OK)
            return Fail(hr, start);
    }
    m_position = start + sizeof header + size + size % 2;
    return AVIERR_OK;
}

HRESULT RiffFile::Append(const void* data, std::size_t size) {
    const std::uint64_t start = m_position;
    if (HRESULT hr = WriteAll(start, {{const_cast<void*>(data), size}}); hr != AVIERR_OK)
        return Fail(hr, start);
    m_position += size;
    return AVIERR_OK;
}

// The size is written as 0 and stays so until EndList is given the same `start`.
HRESULT RiffFile::BeginList(FOURCC kind, FOURCC form, std::uint64_t& start) {
    start = m_position;
    const std::uint32_t header[3] = {kind, 0, form};
    return Append(header, sizeof header);
}

HRESULT RiffFile::EndList(std::uint64_t start) {
    // Counts everything after the kind and the size, the form included: a list with nothing in it
    // takes 12 bytes and gets size 4. The end is taken from the current position, so a list must
    // be closed before anything that belongs behind it is appended.
    const std::uint32_t size = std::uint32_t(m_position - start - 8);
    return WriteAt(start + 4, &size, sizeof size);
}

// Leaves the append position alone, and on failure cuts nothing off, since the bytes may lie in
// the middle of the file.
HRESULT RiffFile::WriteAt(std::uint64_t offset, const void* data, std::size_t size) {
    return WriteAll(offset, {{const_cast<void*>(data), size}});
}

namespace {

// A whole frame in one write makes the kernel gather large page-cache blocks
// for it, which costs more than many writes of a quarter megabyte.
constexpr std::size_t kWriteStep = 256 * 1024;
constexpr int kWriteParts = 16;

// The parts from `first` on, up to one write step, into `step`.
int NextWriteStep(const std::vector<iovec>& parts, std::size_t first, iovec* step) {
    std::size_t budget = kWriteStep;
    int count = 0;
    for (std::size_t i = first; i < parts.size() && count < kWriteParts && budget > 0; ++i) {
        step[count] = parts[i];
        // A part larger than what is left of the step is shortened in the copy only. Parts of 8
        // and 300000 bytes give a step of 8 and 262136, together 262144; the rest waits for the
        // next step.
        step[count].iov_len = std::min(step[count].iov_len, budget);
        budget -= step[count].iov_len;
        ++count;
    }
    return count;
}

} // namespace

// Takes the parts by value because it moves them forward as they are written. It returns success
// only when every byte is out, and leaves m_position to its callers.
HRESULT RiffFile::WriteAll(std::uint64_t offset, std::vector<iovec> parts) {
    if (HRESULT hr = InjectedFailure("write", AVIERR_FILEWRITE); hr != AVIERR_OK)
        return hr;
    std::size_t first = 0;
    while (first < parts.size()) {
        iovec step[kWriteParts];
        const int count = NextWriteStep(parts, first, step);
        const ssize_t n = ::pwritev(m_file.Get(), step, count, off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        // No progress without an error counts as a full disk; trying again could loop for ever.
        if (n <= 0)
            return WriteFailure(n < 0 ? errno : ENOSPC);
        offset += std::uint64_t(n);
        std::size_t left = std::size_t(n);
        // Drops the parts written whole and moves into the one that was cut. After 262144 bytes of
        // parts 8 and 300000, the first is passed, `left` is 262136, and the second keeps its last
        // 37864 bytes.
        while (first < parts.size() && left >= parts[first].iov_len)
            left -= parts[first++].iov_len;
        if (left) {
            parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + left;
            parts[first].iov_len -= left;
        }
    }
    return AVIERR_OK;
}

// copy_file_range keeps the data in the kernel; a buffer is the fallback
// where the file systems cannot do that.
HRESULT RiffFile::CopyRange(int source, std::uint64_t from, std::uint64_t to, std::uint32_t size) {
    if (HRESULT hr = InjectedFailure("read", AVIERR_FILEREAD); hr != AVIERR_OK)
        return hr;
    std::uint64_t left = size;
    while (left > 0) {
        // Given explicit offsets, the call leaves both descriptors' own file positions as they
        // were.
        loff_t in = loff_t(from), out = loff_t(to);
        const ssize_t n = ::copy_file_range(source, &in, m_file.Get(), &out, left, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // These say that the kernel cannot copy between these files, not that the data is bad. The
        // loop below carries on from whatever was already copied.
        if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
                      errno == EBADF))
            break;
        // One call both reads and writes, so the error has to tell the side: EIO is put down to
        // the source, the others to the target.
        if (n < 0)
            return errno == EIO ? AVIERR_FILEREAD : WriteFailure(errno);
        if (n == 0)
            return AVIERR_FILEREAD; // the source ends early
        from += std::uint64_t(n), to += std::uint64_t(n), left -= std::uint64_t(n);
    }
    std::vector<char> buffer(std::min<std::uint64_t>(left, kCopyBuffer));
    while (left > 0) {
        const std::size_t want = std::size_t(std::min<std::uint64_t>(left, buffer.size()));
        const ssize_t n = ::pread(source, buffer.data(), want, off_t(from));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? ReadFailure(errno) : AVIERR_FILEREAD;
        // WriteAll writes all `n` bytes or fails, so a short read merely makes for another round.
        if (HRESULT hr = WriteAll(to, {{buffer.data(), std::size_t(n)}}); hr != AVIERR_OK)
            return hr;
        from += std::uint64_t(n), to += std::uint64_t(n), left -= std::uint64_t(n);
    }
    return AVIERR_OK;
}

HRESULT RiffFile::Fail(HRESULT result, std::uint64_t cutAt) {
    // Best effort: a full disk still lets a file shrink.
    if (::ftruncate(m_file.Get(), off_t(cutAt)) != 0) {
    }
    // Set back even when the file could not be shrunk: the next chunk then overwrites the remains.
    m_position = cutAt;
    return result;
}

} // namespace platform::vfw
