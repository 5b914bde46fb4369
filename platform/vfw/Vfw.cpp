// The AVI file services' calls: argument checks, armed faults, and the
// hand-over to the file and stream objects.
#include "platform/vfw/Vfw.h"

#include "platform/vfw/AviFile.h"
#include "platform/vfw/AviSaver.h"
#include "platform/vfw/CompressedStream.h"
#include "platform/vfw/EditableStream.h"
#include "platform/vfw/Failure.h"
#include "platform/vfw/FileStream.h"
#include "platform/vfw/RiffLimit.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <fcntl.h>
#include <new>

using namespace platform::vfw;

namespace {

constexpr std::uint64_t kDefaultRiffLimit = 1ull << 30;
constexpr std::uint64_t kLargestRiffLimit = 1ull << 31; // sizes some readers take as signed
// Both settings are read and written with relaxed atomics: each is a single number that publishes
// no other data, so a reader needs an untorn value but no ordering.
std::atomic<std::uint64_t> g_riffLimit{kDefaultRiffLimit};
std::atomic<std::uint32_t> g_checkpointMs{1000};

// Zero counts as video, so options whose type was left unset pass, as do both spellings of the
// video type.
bool IsVideoType(DWORD type) {
    return type == 0 || type == ICTYPE_VIDEO || type == streamtypeVIDEO;
}

} // namespace

namespace platform::vfw {

std::uint64_t RiffLimit() {
    return g_riffLimit.load(std::memory_order_relaxed);
}

std::uint32_t CheckpointIntervalMs() {
    return g_checkpointMs.load(std::memory_order_relaxed);
}

void SetCheckpointInterval(std::uint32_t milliseconds) {
    g_checkpointMs.store(milliseconds, std::memory_order_relaxed);
}

// Zero restores the default, and larger values are capped: 3 GiB (3 << 30) is stored as 2 GiB (1
// << 31), while 512 MiB is kept as given.
void SetRiffLimit(std::uint64_t bytes) {
    g_riffLimit.store(bytes == 0 ? kDefaultRiffLimit : std::min(bytes, kLargestRiffLimit),
                      std::memory_order_relaxed);
}

} // namespace platform::vfw

// The version sits in the high word and the low word stays zero: 0x010A0000.
DWORD VideoForWindowsVersion() {
    return DWORD(0x010A) << 16;
}

// Neither this nor AVIFileExit holds any state, so nothing here depends on the two being paired.
void AVIFileInit() {}

void AVIFileExit() {}

// `*file` is cleared as soon as the pointers are known to be good, so the later early returns
// leave the caller a null file and not a stale pointer.
HRESULT AVIFileOpen(PAVIFILE* file, LPCSTR path, UINT mode, CLSID* handler) {
    if (!file || !path)
        return AVIERR_BADPARAM;
    *file = nullptr;
    if (handler)
        return REGDB_E_CLASSNOTREG; // no handler classes but our own
    // The fault point comes after the argument checks: a call with bad arguments returns its own
    // error and never reaches it. AVIERR_OK here means that the call goes on.
    if (HRESULT hr = InjectedFailure("AVIFileOpen", AVIERR_FILEOPEN); hr != AVIERR_OK)
        return hr;
    return IAVIFile::Open(path, mode, *file);
}

// Opens for reading from a descriptor the caller already has. It shares the fault name
// "AVIFileOpen", so a fault armed under that name reaches both ways of opening.
HRESULT AVIFileOpenDescriptor(PAVIFILE* file, int fd) {
    if (!file || fd < 0)
        return AVIERR_BADPARAM;
    *file = nullptr;
    if (HRESULT hr = InjectedFailure("AVIFileOpen", AVIERR_FILEOPEN); hr != AVIERR_OK)
        return hr;
    // The file gets a duplicate of its own, so the caller still owns `fd` and may close it. Both
    // refer to one open file and share its seek position. F_DUPFD_CLOEXEC keeps the duplicate from
    // passing to a program started by exec.
    platform::FileDescriptor own(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (!own.Valid())
        return OpenFailure(errno);
    return IAVIFile::OpenReading(std::move(own), *file);
}

HRESULT AVIFileCreateStream(PAVIFILE file, PAVISTREAM* stream, AVISTREAMINFO* info) {
    if (!file || !stream || !info)
        return AVIERR_BADPARAM;
    *stream = nullptr;
    if (HRESULT hr = InjectedFailure("AVIFileCreateStream", AVIERR_MEMORY); hr != AVIERR_OK)
        return hr;
    return file->CreateStream(*info, *stream);
}

ULONG AVIFileRelease(PAVIFILE file) {
    return file ? file->Release() : 0;
}

HRESULT AVIFileEndWriting(PAVIFILE file) {
    return file ? file->EndWriting() : AVIERR_BADHANDLE;
}

HRESULT AVIStreamSetFormat(PAVISTREAM stream, LONG position, LPVOID format, LONG formatSize) {
    if (!stream || !format || formatSize <= 0)
        return AVIERR_BADPARAM;
    if (HRESULT hr = InjectedFailure("AVIStreamSetFormat", AVIERR_BADFORMAT); hr != AVIERR_OK)
        return hr;
    return stream->SetFormat(position, format, formatSize);
}

// The counts are zeroed before anything can fail and filled in only on AVIERR_OK, so after an
// error they read 0 even if `result` was partly set. Either pointer may be null. A null buffer is
// accepted only with a size of 0.
HRESULT AVIStreamWrite(PAVISTREAM stream, LONG start, LONG samples, LPVOID buffer, LONG bufferSize,
                       DWORD flags, LONG* samplesWritten, LONG* bytesWritten) {
    if (samplesWritten)
        *samplesWritten = 0;
    if (bytesWritten)
        *bytesWritten = 0;
    if (!stream || bufferSize < 0 || (!buffer && bufferSize > 0) || samples < 0)
        return AVIERR_BADPARAM;
    if (HRESULT hr = InjectedFailure("AVIStreamWrite", AVIERR_FILEWRITE); hr != AVIERR_OK)
        return hr;
    WriteResult result;
    const HRESULT hr = stream->Write({start, samples, buffer, bufferSize, flags, {}}, result);
    if (hr == AVIERR_OK && samplesWritten)
        *samplesWritten = result.samples;
    if (hr == AVIERR_OK && bytesWritten)
        *bytesWritten = result.bytes;
    return hr;
}

// Writes exactly one sample and passes on which rows changed, where AVIStreamWrite passes an empty
// value. An empty frame is refused here, the counts in `result` are dropped, and the fault name is
// the one AVIStreamWrite uses.
HRESULT AVIStreamWriteFrame(PAVISTREAM stream, LONG start, LPVOID buffer, LONG bufferSize,
                            DWORD flags, ChangedRows changed) {
    if (!stream || !buffer || bufferSize <= 0)
        return AVIERR_BADPARAM;
    if (HRESULT hr = InjectedFailure("AVIStreamWrite", AVIERR_FILEWRITE); hr != AVIERR_OK)
        return hr;
    WriteResult result;
    return stream->Write({start, 1, buffer, bufferSize, flags, changed}, result);
}

HRESULT AVIFileGetStream(PAVIFILE file, PAVISTREAM* stream, DWORD type, LONG index) {
    if (!file || !stream || index < 0)
        return AVIERR_BADPARAM;
    *stream = nullptr;
    return file->GetStream(type, index, *stream);
}

HRESULT AVIStreamSetRate(PAVISTREAM stream, DWORD rate, DWORD scale) {
    // dynamic_cast gives null for a null stream as well as for one of another kind, so the single
    // test below covers both and then picks the error that fits.
    auto* fileStream = dynamic_cast<FileStream*>(stream);
    if (!fileStream)
        return stream ? AVIERR_UNSUPPORTED : AVIERR_BADPARAM;
    return fileStream->SetRate(rate, scale);
}

HRESULT AVIStreamInfo(PAVISTREAM stream, AVISTREAMINFO* info, LONG infoSize) {
    if (!stream || !info || infoSize < 0)
        return AVIERR_BADPARAM;
    AVISTREAMINFO whole{};
    if (HRESULT hr = stream->Info(whole); hr != AVIERR_OK)
        return hr;
    // Copies no more than the caller's size, so a caller with a shorter structure gets its leading
    // bytes and nothing is written past its end. With a size of 0 the call succeeds and copies
    // nothing.
    std::memcpy(info, &whole, std::min<std::size_t>(std::size_t(infoSize), sizeof whole));
    return AVIERR_OK;
}

ULONG AVIStreamRelease(PAVISTREAM stream) {
    return stream ? stream->Release() : 0;
}

// Counts the samples of `stream` whose chunks lie before the last chunk of `other`. Offsets
// compare only within one file, so streams of different files give -1, as does an `other` without
// chunks. Example: the last chunk of `other` is at 5000 and 1600-byte sound chunks lie at 1000,
// 3000 and 6000; with a block of 4 bytes the first two count 400 each, giving 800. Video chunks
// count one each, which would give 2.
LONG AVIStreamSamplesBefore(PAVISTREAM stream, PAVISTREAM other) {
    if (!stream || !other)
        return -1;
    const StreamData mine = stream->Data(), theirs = other->Data();
    if (!mine.state || !theirs.state || !mine.file || mine.file != theirs.file ||
        theirs.state->chunks.empty())
        return -1;
    const std::uint64_t last = theirs.state->chunks.back().offset;
    // Zero marks one sample per chunk; it also keeps the division below from running with a block
    // size of zero.
    const std::uint32_t align = mine.state->IsAudio() ? mine.state->blockAlign : 0;
    std::uint64_t samples = 0;
    for (const ChunkEntry& chunk : mine.state->chunks)
        if (chunk.offset < last)
            samples += align ? chunk.size / align : 1;
    // The sum is kept in 64 bits and capped at the largest LONG, so a huge count cannot turn
    // negative and be taken for the -1 of a failure.
    return LONG(std::min<std::uint64_t>(samples, 0x7FFFFFFF));
}

HRESULT AVIStreamEndWriting(PAVISTREAM stream) {
    return stream ? stream->EndWriting() : AVIERR_BADHANDLE;
}

HRESULT AVIMakeCompressedStream(PAVISTREAM* compressed, PAVISTREAM source,
                                AVICOMPRESSOPTIONS* options, CLSID* handler) {
    if (!compressed || !source || !options)
        return AVIERR_BADPARAM;
    *compressed = nullptr;
    if (handler)
        return REGDB_E_CLASSNOTREG;
    if (HRESULT hr = InjectedFailure("AVIMakeCompressedStream", AVIERR_NOCOMPRESSOR);
        hr != AVIERR_OK)
        return hr;
    auto* target = dynamic_cast<FileStream*>(source);
    // Starts zeroed because the result of Info is not looked at: if Info fails and leaves it
    // untouched, the type is not video and the call ends in AVIERR_UNSUPPORTED.
    AVISTREAMINFO info{};
    source->Info(info);
    if (!target || info.fccType != streamtypeVIDEO || !IsVideoType(options->fccType))
        return AVIERR_UNSUPPORTED; // only video frames of a movie file are compressed
    const Codec* codec = FindCompressor(options->fccHandler);
    if (!codec)
        return AVIERR_NOCOMPRESSOR;
    const int quality = EffectiveQuality(*codec, options->dwQuality);
    // The interval counts only when its flag is set; otherwise 0 is passed, whatever
    // dwKeyFrameEvery holds.
    const int keyEvery =
        options->dwFlags & AVICOMPRESSF_KEYFRAMES ? int(options->dwKeyFrameEvery) : 0;
    *compressed = new (std::nothrow) CompressedStream(target, *codec, quality, keyEvery);
    return *compressed ? AVIERR_OK : AVIERR_MEMORY;
}

HRESULT CreateEditableStream(PAVISTREAM* editable, PAVISTREAM source) {
    if (!editable || !source)
        return AVIERR_BADPARAM;
    *editable = nullptr;
    if (HRESULT hr = InjectedFailure("CreateEditableStream", AVIERR_MEMORY); hr != AVIERR_OK)
        return hr;
    *editable = new (std::nothrow) EditableStream(source);
    return *editable ? AVIERR_OK : AVIERR_MEMORY;
}

HRESULT EditStreamSetInfo(PAVISTREAM stream, AVISTREAMINFO* info, LONG infoSize) {
    if (!stream || !info)
        return AVIERR_BADPARAM;
    // The size is cast to LONG so that the comparison is signed; as an unsigned one, a negative
    // `infoSize` would become huge and pass.
    if (infoSize < LONG(sizeof(AVISTREAMINFO)))
        return AVIERR_BADSIZE;
    return stream->SetInfo(*info);
}

HRESULT AVISave(LPCSTR path, CLSID* handler, AVISAVECALLBACK progress, int streamCount,
                PAVISTREAM stream, AVICOMPRESSOPTIONS* options, ...) {
    if (streamCount < 1)
        return AVIERR_BADPARAM;
    // The named stream and options are the first pair; the variable arguments must hold
    // streamCount - 1 further pairs, stream first, each passed as a pointer. With a count of 3,
    // four more arguments are read.
    std::vector<PAVISTREAM> streams{stream};
    std::vector<AVICOMPRESSOPTIONS*> allOptions{options};
    va_list more;
    va_start(more, options);
    for (int i = 1; i < streamCount; ++i) {
        streams.push_back(va_arg(more, PAVISTREAM));
        allOptions.push_back(va_arg(more, AVICOMPRESSOPTIONS*));
    }
    va_end(more);
    return AVISaveV(path, handler, progress, streamCount, streams.data(), allOptions.data());
}

HRESULT AVISaveV(LPCSTR path, CLSID* handler, AVISAVECALLBACK progress, int streamCount,
                 PAVISTREAM* streams, AVICOMPRESSOPTIONS** options) {
    if (!path || !streams || streamCount < 1)
        return AVIERR_BADPARAM;
    if (handler)
        return REGDB_E_CLASSNOTREG;
    // Every stream and its options are checked before the saver is built, so a bad entry late in
    // the list is refused before any saving starts. `options` may be null, and so may its single
    // entries.
    for (int i = 0; i < streamCount; ++i) {
        if (!streams[i])
            return AVIERR_BADHANDLE;
        // The data is copied as it is: recompressing on save is not offered.
        if (options && options[i] && options[i]->fccHandler != 0)
            return AVIERR_UNSUPPORTED;
    }
    if (HRESULT hr = InjectedFailure("AVISave", AVIERR_FILEWRITE); hr != AVIERR_OK)
        return hr;
    AviSaver saver(std::vector<IAVIStream*>(streams, streams + streamCount), progress);
    return saver.Save(path);
}
