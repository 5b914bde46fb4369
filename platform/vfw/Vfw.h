// AVI file services: movie files with a video stream and an optional PCM
// audio stream, compressing streams over libavcodec, editable streams whose
// rate can be changed, saving with progress, and the compressor chooser.
//
// Our own AVI (RIFF) writer and reader, with OpenDML so that files past
// 1 GiB stay valid. Failures return the AVIERR_* results of Results.h.
//
// Threads: a file's video and sound streams may be written from two threads
// (frames from the UI thread, sound from the capture thread). The file keeps
// its own bytes consistent, but the caller (the generator) keeps the writes
// and the releases of one movie apart with its own lock, and never releases
// a stream while another thread writes to it. Saving, the editable stream
// and the chooser run on the calling thread only.
//
// Faults for tests (platform/Fault.h): arming "AVIFileOpen",
// "AVIFileCreateStream", "AVIMakeCompressedStream", "AVIStreamSetFormat",
// "AVIStreamWrite", "CreateEditableStream" or "AVISave" makes that call fail
// with its usual result (AVIERR_FILEOPEN, AVIERR_MEMORY, AVIERR_NOCOMPRESSOR,
// AVIERR_BADFORMAT, AVIERR_FILEWRITE, AVIERR_MEMORY, AVIERR_FILEWRITE);
// "<call>:<RESULT>" (for instance "AVIFileOpen:AVIERR_BADFORMAT") makes it
// fail with that one. "write" and "read" fail the file writes and the
// save's reads below every call; "scan" the reads of a movie being opened
// for reading.
#pragma once

#include "platform/Records.h"
#include "platform/Results.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

using ULONG = std::uint32_t;

struct IAVIFile;
struct IAVIStream;
using PAVIFILE = IAVIFile*;
using PAVISTREAM = IAVIStream*;

struct HIC__;
using HIC = HIC__*;
struct CLSID;

constexpr UINT OF_WRITE = 0x0001;
constexpr UINT OF_CREATE = 0x1000;
// Ours: a temporary movie, to be saved whole and then deleted. A save of
// all its streams onto the same file system completes it in place and gives
// it the new name instead of copying its data; it takes no writes after.
constexpr UINT OF_TEMPORARY = 0x00100000;

constexpr DWORD AVIIF_KEYFRAME = 0x00000010;
// Ours, for a compressing stream: the frame is compressed as a key frame,
// which needs no frame before it. Without it the compressor chooses (the
// compressors that keep no frame choose every one, ffv1 every 12th of its
// own and zmbv every 25th, whatever is asked); AVIIF_KEYFRAME alone asks
// nothing of them.
constexpr DWORD AVIIF_MAKEKEYFRAME = 0x00010000;

constexpr FOURCC ICTYPE_VIDEO = mmioFOURCC('v', 'i', 'd', 'c');
constexpr DWORD ICMF_COMPVARS_VALID = 0x00000001;
constexpr LONG ICQUALITY_DEFAULT = -1;
constexpr LONG ICQUALITY_HIGH = 10000;

// The chooser's answer. Holds pointers, so its size is this build's own
// (cbSize = sizeof(COMPVARS)); the chooser does not insist on it, since
// callers written for the 32-bit layout pass 64.
struct COMPVARS {
    LONG cbSize;
    DWORD dwFlags;
    HIC hic; // the chosen compressor, open until ICCompressorFree
    DWORD fccType;
    DWORD fccHandler; // identifies the chosen compressor
    BITMAPINFO* lpbiIn;
    BITMAPINFO* lpbiOut; // the format the compressor writes
    LPVOID lpBitsOut;
    LPVOID lpBitsPrev;
    LONG lFrame;
    LONG lKey;
    LONG lDataRate;
    LONG lQ; // 0..10000, or ICQUALITY_DEFAULT
    LONG lKeyCount;
    LPVOID lpState;
    LONG cbState;
};

constexpr DWORD AVICOMPRESSF_INTERLEAVE = 0x00000001;
constexpr DWORD AVICOMPRESSF_DATARATE = 0x00000002;
constexpr DWORD AVICOMPRESSF_KEYFRAMES = 0x00000004;
constexpr DWORD AVICOMPRESSF_VALID = 0x00000008;

struct AVICOMPRESSOPTIONS {
    DWORD fccType;
    DWORD fccHandler;
    DWORD dwKeyFrameEvery;
    DWORD dwQuality;
    DWORD dwBytesPerSecond;
    DWORD dwFlags;
    LPVOID lpFormat;
    DWORD cbFormat;
    LPVOID lpParms;
    DWORD cbParms;
    DWORD dwInterleaveEvery;
};

// Progress of AVISave in percent, 0 to 100, on the calling thread; a
// non-zero return cancels the save.
using AVISAVECALLBACK = BOOL (*)(int percent);

// Major * 256 + minor in the high 16 bits.
DWORD VideoForWindowsVersion();

void AVIFileInit();
void AVIFileExit();

// OF_WRITE | OF_CREATE creates or empties the file; mode 0 opens an
// existing movie read-only, its streams read from its whole chunks, so a
// movie that a crash cut off opens as far as it was written. A handler
// class is not supported (REGDB_E_CLASSNOTREG). A failure leaves the
// system's errno in LastFileErrno(), as every failing file access here does.
HRESULT AVIFileOpen(PAVIFILE* file, LPCSTR path, UINT mode, CLSID* handler);
// Ours: opens the movie that `fd` reads, as AVIFileOpen opens one for
// reading. The file keeps a duplicate of `fd`; the caller keeps its own.
HRESULT AVIFileOpenDescriptor(PAVIFILE* file, int fd);
HRESULT AVIFileCreateStream(PAVIFILE file, PAVISTREAM* stream, AVISTREAMINFO* info);
// The `index`-th stream of `type` (streamtypeVIDEO, streamtypeAUDIO, 0 for
// any); AVIERR_NODATA when there is none.
HRESULT AVIFileGetStream(PAVIFILE file, PAVISTREAM* stream, DWORD type, LONG index);
// The file is complete once it and its streams are all released.
ULONG AVIFileRelease(PAVIFILE file);
// What the releases would complete, done now with its result (which a
// release's count cannot carry): a compressing stream's last packets, a
// file's index and headers (end its streams first). Writes end there.
HRESULT AVIStreamEndWriting(PAVISTREAM stream);
HRESULT AVIFileEndWriting(PAVIFILE file);

// BITMAPINFOHEADER (with its colour table or codec data) or WAVEFORMATEX.
HRESULT AVIStreamSetFormat(PAVISTREAM stream, LONG position, LPVOID format, LONG formatSize);
// Appends `samples` samples at sample index `start`: one frame a sample for
// video, one block of nBlockAlign bytes a sample for PCM (sound counts the
// blocks its bytes hold). A `start` past the end keeps later samples in time
// (empty frames, silence); one before the end is AVIERR_BADPARAM.
// A video frame of no bytes is a repeat of the frame before: a chunk of
// length zero, which readers show as that frame again, never a key frame.
// A compressing stream writes it as it is, without its compressor, and
// only after a frame of its own (else AVIERR_BADPARAM).
HRESULT AVIStreamWrite(PAVISTREAM stream, LONG start, LONG samples, LPVOID buffer, LONG bufferSize,
                       DWORD flags, LONG* samplesWritten, LONG* bytesWritten);
// Ours. The rows of a video frame, top-down, [first, end), that differ from
// the frame written before it (repeats change nothing): all unless said. A
// compressor that can then spends nothing on the others.
struct ChangedRows {
    LONG first = 0;
    LONG end = std::numeric_limits<LONG>::max();
};
// Ours. AVIStreamWrite of one video frame at `start` whose changed rows are known.
HRESULT AVIStreamWriteFrame(PAVISTREAM stream, LONG start, LPVOID buffer, LONG bufferSize,
                            DWORD flags, ChangedRows changed);
HRESULT AVIStreamInfo(PAVISTREAM stream, AVISTREAMINFO* info, LONG infoSize);
// Sets the rate (rate / scale samples a second) that a stream of a file
// being written states from now on: a file that is never completed then
// still tells the pace it was written at.
HRESULT AVIStreamSetRate(PAVISTREAM stream, DWORD rate, DWORD scale);
ULONG AVIStreamRelease(PAVISTREAM stream);

// Ours. Of two streams of one movie opened for reading: how many samples of
// `stream` its file holds before the last chunk of `other`; -1 when they
// are not streams of one such movie or `other` has no chunk. A movie is
// written as it is recorded, so this is how far `stream` had come when
// `other` was last written.
LONG AVIStreamSamplesBefore(PAVISTREAM stream, PAVISTREAM other);

// A stream that compresses each 24-bit bottom-up frame written to it into
// `source`, with the compressor the options name.
HRESULT AVIMakeCompressedStream(PAVISTREAM* compressed, PAVISTREAM source,
                                AVICOMPRESSOPTIONS* options, CLSID* handler);

// A copy of `source` whose header can be changed without rewriting its data.
HRESULT CreateEditableStream(PAVISTREAM* editable, PAVISTREAM source);
// Ours beyond the platform's: a dwLength longer than the data's is kept, and
// a save fills the stream up to it as a recording fills a gap (silence for
// PCM sound, repeats of the last picture for video).
HRESULT EditStreamSetInfo(PAVISTREAM stream, AVISTREAMINFO* info, LONG infoSize);

// Writes a new file from the streams, copying their data unchanged when the
// options are null, calling `progress` as it goes.
HRESULT AVISave(LPCSTR path, CLSID* handler, AVISAVECALLBACK progress, int streamCount,
                PAVISTREAM stream, AVICOMPRESSOPTIONS* options, ...);
HRESULT AVISaveV(LPCSTR path, CLSID* handler, AVISAVECALLBACK progress, int streamCount,
                 PAVISTREAM* streams, AVICOMPRESSOPTIONS** options);

// Lets the person choose among the compressors that accept `input` (a
// BITMAPINFOHEADER) through the shell; non-zero when one was chosen, and then
// `vars` holds it until ICCompressorFree.
BOOL ICCompressorChoose(HWND owner, UINT flags, LPVOID input, LPVOID data, COMPVARS* vars,
                        LPSTR title);
void ICCompressorFree(COMPVARS* vars);

constexpr LRESULT ICERR_OK = 0;
constexpr LRESULT ICERR_BADFORMAT = -2;
constexpr LRESULT ICERR_BADPARAM = -6;
// Whether the compressor takes frames of `input` (a BITMAPINFOHEADER);
// ICERR_OK when it does. The output format is its own (pass null).
LRESULT ICCompressQuery(HIC hic, LPVOID input, LPVOID output);

namespace platform::vfw {

// Every compressor this build offers, by short name, in the chooser's order,
// with the index the chooser starts on.
struct CompressorList {
    std::vector<std::string> names;
    std::vector<std::string> descriptions;
    std::size_t initial = 0;
};
CompressorList Compressors();

// The size at which a RIFF list is closed and the next one begun (1 GiB by
// default, 0 restores it); tests make it small to cross it in seconds.
// Files opened afterwards use it.
void SetRiffLimit(std::uint64_t bytes);

// How often a file being written has its headers brought up to date and
// its data synced to disk (1000 ms by default, 0 turns it off). Files
// opened afterwards use it.
void SetCheckpointInterval(std::uint32_t milliseconds);

} // namespace platform::vfw
