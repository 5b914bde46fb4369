// The AVI reader that saving and recovery use, over a file holding the
// input: AVIFileOpen, each stream's header, then AVISave of every stream,
// which reads their chunks (there is no AVIStreamRead: saving is what reads
// a movie's data). A movie it saves opens again with the same streams,
// lengths and chunks, byte for byte: a save loses nothing it was given.
#include "fuzz/FuzzFolder.h"
#include "platform/vfw/MovieScan.h"
#include "platform/vfw/Vfw.h"

#include <fcntl.h>
#include <unistd.h>
#include <vector>

using platform::vfw::StreamState;

namespace {

// A movie's streams, released on every path.
struct OpenMovie {
    PAVIFILE file = nullptr;
    std::vector<PAVISTREAM> streams;
    std::vector<AVISTREAMINFO> infos;

    explicit OpenMovie(const std::string& path) {
        if (AVIFileOpen(&file, path.c_str(), 0, nullptr) != AVIERR_OK)
            return;
        for (LONG n = 0;; ++n) {
            PAVISTREAM stream = nullptr;
            if (AVIFileGetStream(file, &stream, 0, n) != AVIERR_OK)
                break;
            AVISTREAMINFO info{};
            if (AVIStreamInfo(stream, &info, sizeof info) != AVIERR_OK)
                fuzz::Fail("a stream found has no header");
            streams.push_back(stream);
            infos.push_back(info);
        }
    }
    ~OpenMovie() {
        for (PAVISTREAM stream : streams)
            AVIStreamRelease(stream);
        if (file)
            AVIFileRelease(file);
    }
    OpenMovie(const OpenMovie&) = delete;
    OpenMovie& operator=(const OpenMovie&) = delete;

    // The first stream of a type, as recovery asks for it.
    bool Has(DWORD type) {
        PAVISTREAM stream = nullptr;
        if (AVIFileGetStream(file, &stream, type, 0) != AVIERR_OK)
            return false;
        AVISTREAMINFO info{};
        const bool found =
            AVIStreamInfo(stream, &info, sizeof info) == AVIERR_OK && info.fccType == type;
        AVIStreamRelease(stream);
        return found;
    }
};

// The chunks of each stream as the scanner finds them in the file.
std::vector<StreamState> Scan(int fd) {
    std::vector<StreamState> streams;
    if (platform::vfw::ScanMovie(fd, streams) != AVIERR_OK)
        fuzz::Fail("a movie that opened does not scan");
    return streams;
}

std::vector<std::uint8_t> Bytes(int fd, const platform::vfw::ChunkEntry& chunk) {
    std::vector<std::uint8_t> bytes(chunk.size);
    if (::pread(fd, bytes.data(), bytes.size(), off_t(chunk.offset)) != ssize_t(bytes.size()))
        fuzz::Fail("a chunk found cannot be read");
    return bytes;
}

// Every chunk of every stream, byte for byte and in order, with the same
// key frames; the headers' types and lengths as they were.
void CheckSaved(const OpenMovie& original, int originalFd, const std::string& path) {
    const OpenMovie saved(path);
    if (!saved.file)
        fuzz::Fail("a movie saved does not open again");
    if (saved.streams.size() != original.streams.size())
        fuzz::Fail("a movie saved does not have the streams it was given");
    for (std::size_t n = 0; n < saved.infos.size(); ++n)
        if (saved.infos[n].fccType != original.infos[n].fccType ||
            saved.infos[n].dwLength != original.infos[n].dwLength)
            fuzz::Fail("stream " + std::to_string(n) + " of a movie saved is not as long as given");
    const platform::FileDescriptor savedFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    const std::vector<StreamState> before = Scan(originalFd), after = Scan(savedFd.Get());
    for (std::size_t n = 0; n < before.size(); ++n) {
        const auto &was = before[n].chunks, &is = after[n].chunks;
        if (was.size() != is.size())
            fuzz::Fail("stream " + std::to_string(n) + " of a movie saved lost chunks");
        for (std::size_t c = 0; c < was.size(); ++c)
            if (was[c].key != is[c].key || Bytes(originalFd, was[c]) != Bytes(savedFd.Get(), is[c]))
                fuzz::Fail("chunk " + std::to_string(c) + " of stream " + std::to_string(n) +
                           " changed in the save");
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Saves of the seeds' size cross into OpenDML RIFFs, as a movie past
    // 1 GiB does, so that reading them again goes through those too.
    platform::vfw::SetRiffLimit(48 << 10);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const platform::FileDescriptor input = fuzz::MemoryFile(data, size);
    OpenMovie movie(fuzz::PathOf(input));
    if (!movie.file)
        return 0;
    movie.Has(streamtypeVIDEO);
    movie.Has(streamtypeAUDIO);
    if (movie.streams.empty())
        return 0;
    const std::string saved = fuzz::EmptySubfolder("saved") + "saved.avi";
    if (AVISaveV(saved.c_str(), nullptr, nullptr, int(movie.streams.size()), movie.streams.data(),
                 nullptr) == AVIERR_OK)
        CheckSaved(movie, input.Get(), saved);
    return 0;
}
