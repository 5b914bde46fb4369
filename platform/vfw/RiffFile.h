// A RIFF file being written: chunks and lists appended at the end, list
// sizes patched when a list is closed, chunk data read back by offset.
//
// Every write is positioned (pwrite), so reading back while writing needs no
// seeking. A chunk that fails half-way is cut off again, so the file always
// ends after the last complete chunk.
#pragma once

#include "platform/Records.h"
#include "platform/kernel/FileDescriptor.h"

#include <cstdint>
#include <span>
#include <sys/uio.h>
#include <vector>

namespace platform::vfw {

class RiffFile {
public:
    explicit RiffFile(FileDescriptor file) : m_file(std::move(file)) {}

    int Descriptor() const { return m_file.Get(); }
    std::uint64_t Position() const { return m_position; }

    // Appends a chunk: header, `parts`, a pad byte when the size is odd.
    HRESULT WriteChunk(FOURCC id, std::span<const iovec> parts);
    // Appends a chunk whose data is `size` bytes of `source` at `offset`.
    HRESULT CopyChunk(FOURCC id, int source, std::uint64_t offset, std::uint32_t size);
    // Appends raw bytes (headers built elsewhere).
    HRESULT Append(const void* data, std::size_t size);

    // Opens a "RIFF" or "LIST" of the given form; `start` is where its header is.
    HRESULT BeginList(FOURCC kind, FOURCC form, std::uint64_t& start);
    HRESULT EndList(std::uint64_t start);

    HRESULT WriteAt(std::uint64_t offset, const void* data, std::size_t size);

private:
    HRESULT WriteAll(std::uint64_t offset, std::vector<iovec> parts);
    HRESULT CopyRange(int source, std::uint64_t from, std::uint64_t to, std::uint32_t size);
    HRESULT Fail(HRESULT result, std::uint64_t cutAt);

    FileDescriptor m_file;
    std::uint64_t m_position = 0;
};

} // namespace platform::vfw
