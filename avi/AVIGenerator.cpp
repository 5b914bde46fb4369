// CAVIGenerator: frame format, file name, opening the engine and writing.
#include "avi/AVIGenerator.h"

#include "avi/MovieRate.h"
#include "platform/kernel/Kernel.h"
#include "platform/shell/Shell.h"
#include "platform/wavein/Msacm.h"
#include "platform/wavein/SoundSources.h"
#include "platform/wavein/WaveIn.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>

namespace {

// Movie time between key frames at most, in seconds at the nominal rate.
constexpr LONG kKeyFrameSeconds = 4;
// Frames up to this size queue two at a time (1080p at 32 bits is 8 MB).
constexpr DWORD kTwoSlotsBytes = 16u << 20;

// Reasons appended after the file-open message, by AVIFileOpen's result.
const char* FileOpenReason(HRESULT hr) {
    switch (hr) {
    case AVIERR_BADFORMAT:
        return "The file couldn't be read, indicating a corrupt file or an unrecognized format.";
    case AVIERR_MEMORY:
        return "The file could not be opened because of insufficient memory.";
    case AVIERR_FILEREAD:
        return "A disk error occurred while reading the file.";
    case AVIERR_FILEOPEN:
        return "A disk error occurred while opening the file.";
    case REGDB_E_CLASSNOTREG:
        return "According to the registry, the type of file specified in AVIFileOpen does not "
               "have a handler to process it";
    default:
        return "";
    }
}

// Reasons appended after the compressed-stream message.
const char* CompressedStreamReason(HRESULT hr) {
    switch (hr) {
    case AVIERR_UNSUPPORTED:
        return "Compression is not supported for this type of data. This error might be "
               "returned if you try to compress data that is not audio or video.";
    case AVIERR_MEMORY:
        return " There is not enough memory to complete the operation.";
    case AVIERR_NOCOMPRESSOR:
        return " A suitable compressor cannot be found.";
    default:
        return "";
    }
}

// The frame as a 32-bit display holds its rows: top-down, four bytes a pixel.
BITMAPINFOHEADER DisplayRows(const BITMAPINFOHEADER& frame) {
    BITMAPINFOHEADER wide = frame;
    wide.biBitCount = 32;
    wide.biHeight = -frame.biHeight;
    wide.biSizeImage = DWORD(4 * frame.biWidth * frame.biHeight);
    return wide;
}

const char* ReadOnlyReason(HRESULT hr) {
    return hr == AVIERR_READONLY ? " Read only file." : "";
}

// Why a frame could not be written: the file and the system's own words
// where the disk refused it.
std::string FrameWriteFailure(HRESULT hr, const char* file) {
    switch (hr) {
    case AVIERR_MEMORY:
        return "There is not enough memory to compress the frames; the recording stops here.";
    case AVIERR_COMPRESSOR:
        return "The compressor failed on a frame; the recording stops here.";
    default: {
        const int error = LastFileErrno();
        return std::string("Could not write the recording to ") + file + ": " +
               (error ? SystemErrorText(error) : "the file could not be written") +
               ". The recording stops here.";
    }
    }
}

// Why a write of sound failed, in the system's words where it gave any.
std::string SoundWriteFailure(HRESULT hr) {
    if (const int error = LastFileErrno())
        return SystemErrorText(error);
    return hr == AVIERR_MEMORY ? "not enough memory" : "the file could not be written";
}

} // namespace

CAVIGenerator::CAVIGenerator() : m_strFile("Untitled.avi") {}

CAVIGenerator::CAVIGenerator(LPCSTR sFileName, const RECT& rcCapture, DWORD dwRate)
    : m_strFile(sFileName ? sFileName : ""), m_dwRate(dwRate) {
    ApplyFileNameRule();
    SetFrameFormat(rcCapture);
}

CAVIGenerator::CAVIGenerator(LPCSTR sFileName, const BITMAPINFOHEADER* lpbih, DWORD dwRate)
    : m_strFile(sFileName ? sFileName : ""), m_dwRate(dwRate) {
    ApplyFileNameRule();
    std::memcpy(&m_bih, lpbih, sizeof m_bih);
    m_bihInput = m_bih;
    assert(m_bih.biWidth % 4 == 0);
    assert(m_bih.biHeight % 4 == 0);
}

CAVIGenerator::~CAVIGenerator() {
    // CloseEngine must have run after the last OpenEngine.
    assert(m_pStream == nullptr);
    assert(m_pStreamCompressed == nullptr);
    assert(m_pAVIFile == nullptr);
    // Its last sound comes here while every member still stands.
    if (m_recorder.IsOpen())
        m_recorder.Close();
}

void CAVIGenerator::SetFrameRate(DWORD dwRate) {
    m_dwRate = dwRate;
}

void CAVIGenerator::SetFrameFormat(const RECT& rcCapture) {
    const LONG width = (rcCapture.right - rcCapture.left) / 4 * 4;
    const LONG height = (rcCapture.bottom - rcCapture.top) / 4 * 4;
    std::memset(&m_bih, 0, sizeof m_bih);
    m_bih.biSize = sizeof m_bih;
    m_bih.biWidth = width;
    m_bih.biHeight = height;
    m_bih.biPlanes = 1;
    m_bih.biBitCount = 24;
    m_bih.biSizeImage = DWORD((24 * width + 31) / 32 * 4 * height);
    m_bih.biCompression = BI_RGB;
    m_bihInput = m_bih;
}

BITMAPINFOHEADER* CAVIGenerator::FrameFormat() {
    return &m_bih;
}

void CAVIGenerator::SetOutputFile(LPCSTR sFileName) {
    m_strFile = sFileName ? sFileName : "";
    ApplyFileNameRule();
}

void CAVIGenerator::ApplyFileNameRule() {
    if (m_strFile.find("avi") == std::string::npos)
        m_strFile += ".avi";
}

LPCSTR CAVIGenerator::LastError() const {
    return m_strError.c_str();
}

HRESULT CAVIGenerator::OpenEngine(int nAudioMode) {
    m_strError = "Ok";
    if ((VideoForWindowsVersion() >> 16) < 0x010A) {
        m_strError = "Version of Video for Windows too old.";
        return 1;
    }
    AVIFileInit();
    if (const HRESULT hr = OpenFile())
        return hr;
    if (const HRESULT hr = OpenVideo())
        return hr;
    if (const HRESULT hr = ChooseCompressor())
        return hr;
    m_lFrame = 0;
    m_lKeyFrame = 0;
    // Two frames: one being compressed while the next is grabbed and queued;
    // one where a frame is as large as a 4K screen's, whose copy would cost
    // more memory than the peers use in all.
    const std::size_t slots = m_bihInput.biSizeImage > kTwoSlotsBytes ? 1 : 2;
    m_frames.Start(m_bihInput, slots,
                   [this](const BYTE* bits, const ChangedRows& changed, LONG frame,
                          std::string& why) { return WriteQueued(bits, changed, frame, why); });
    m_dwRateNoted = GetTickCount();
    if (nAudioMode != AUDIO_ON)
        return 0;
    if (const HRESULT hr = OpenAudio())
        return hr;
    StartSound();
    return 0;
}

HRESULT CAVIGenerator::OpenFile() {
    m_szTempFile[0] = '\0';
    char folder[sizeof m_szTempFile];
    const DWORD length = GetTempPath(sizeof folder, folder);
    const bool fits = length > 0 && length < sizeof folder;
    if (!fits || !m_tempMovie.Create(folder) || m_tempMovie.Path().size() >= sizeof m_szTempFile) {
        // No room in the folder, or a folder too long for the name.
        const int error = fits ? errno : ENAMETOOLONG;
        m_tempMovie.Delete();
        m_strError = std::string("AVI Engine failed to initialize. Check filename ") +
                     (fits ? folder : "") + ".tempavi.avi." + FileOpenReason(AVIERR_FILEOPEN) +
                     " (" + SystemErrorText(error) + ")";
        return AVIERR_FILEOPEN;
    }
    std::strcpy(m_szTempFile, m_tempMovie.Path().c_str());
    SetOutputFile(m_szTempFile);
    // Temporary: the save at the end may make this very file the movie.
    const HRESULT hr =
        AVIFileOpen(&m_pAVIFile, m_strFile.c_str(), OF_WRITE | OF_CREATE | OF_TEMPORARY, nullptr);
    if (hr != AVIERR_OK) {
        m_strError = "AVI Engine failed to initialize. Check filename " + m_strFile + ".";
        m_strError += FileOpenReason(hr);
    }
    return hr;
}

HRESULT CAVIGenerator::OpenVideo() {
    AVISTREAMINFO info{};
    info.fccType = streamtypeVIDEO;
    info.fccHandler = 0;
    info.dwScale = 1;
    info.dwRate = m_dwRate;
    info.dwSuggestedBufferSize = m_bih.biSizeImage;
    info.rcFrame = RECT{0, 0, m_bih.biWidth, m_bih.biHeight};
    const HRESULT hr = AVIFileCreateStream(m_pAVIFile, &m_pStream, &info);
    if (hr != AVIERR_OK) {
        m_strError = "AVI Stream creation failed. Check Bitmap info.";
        m_strError += ReadOnlyReason(hr);
    }
    return hr;
}

HRESULT CAVIGenerator::ChooseCompressor() {
    COMPVARS vars{};
    vars.cbSize = sizeof vars;
    char title[] = "Supported Compressors";
    if (!ICCompressorChoose(nullptr, 0, &m_bih, nullptr, &vars, title)) {
        ICCompressorFree(&vars);
        m_strError = "No compressor is selected.";
        return -1;
    }
    AVICOMPRESSOPTIONS options{};
    options.fccType = vars.fccType;
    options.fccHandler = vars.fccHandler;
    options.dwKeyFrameEvery = DWORD(vars.lKey);
    options.dwQuality = DWORD(vars.lQ);
    m_lQuality = vars.lQ;
    options.dwBytesPerSecond = DWORD(vars.lDataRate);
    options.dwFlags = vars.dwFlags;
    options.lpFormat = vars.lpbiOut;
    options.cbFormat = 4;
    HRESULT hr = AVIMakeCompressedStream(&m_pStreamCompressed, m_pStream, &options, nullptr);
    m_bihInput = m_bih;
    if (const BITMAPINFOHEADER wide = DisplayRows(m_bih);
        ICCompressQuery(vars.hic, const_cast<BITMAPINFOHEADER*>(&wide), nullptr) == ICERR_OK)
        m_bihInput = wide;
    ICCompressorFree(&vars);
    if (hr != AVIERR_OK) {
        m_strError = "AVI Compressed Stream creation failed.";
        m_strError += CompressedStreamReason(hr);
        return hr;
    }
    hr = AVIStreamSetFormat(m_pStreamCompressed, 0, &m_bihInput,
                            LONG(m_bihInput.biSize + 4 * m_bihInput.biClrUsed));
    if (hr != AVIERR_OK)
        m_strError = "AVI Compressed Stream format setting failed.";
    return hr;
}

HRESULT CAVIGenerator::OpenAudio() {
    WAVEFORMATEX chosen{};
    WAVEFORMATEX enumerate{};
    enumerate.wFormatTag = WAVE_FORMAT_PCM;
    enumerate.wBitsPerSample = 16;
    ACMFORMATCHOOSE choose{};
    choose.cbStruct = sizeof choose;
    choose.fdwStyle = 0;
    choose.hwndOwner = nullptr;
    choose.pwfx = &chosen;
    choose.cbwfx = sizeof chosen;
    choose.pszTitle = "16 Bit PCM Selection";
    choose.fdwEnum = ACM_FORMATENUMF_WFORMATTAG | ACM_FORMATENUMF_WBITSPERSAMPLE;
    choose.pwfxEnum = &enumerate;
    const MMRESULT chosenResult = acmFormatChoose(&choose);
    if (chosenResult != MMSYSERR_NOERROR) {
        m_strError = chosenResult == ACMERR_CANCELED
                         ? "user has not selected audio format."
                         : "There is some problem with your audio device.";
        return -1;
    }
    m_recorder.SetFormat(chosen.nSamplesPerSec, chosen.wBitsPerSample, chosen.nChannels);
    AVISTREAMINFO info{};
    info.fccType = streamtypeAUDIO;
    info.fccHandler = 0;
    info.dwScale = chosen.nBlockAlign;
    info.dwRate = chosen.nSamplesPerSec * chosen.nBlockAlign;
    info.dwSampleSize = chosen.nBlockAlign;
    info.dwQuality = DWORD(-1);
    HRESULT hr = AVIFileCreateStream(m_pAVIFile, &m_pAudioStream, &info);
    if (hr != AVIERR_OK) {
        m_strError = "AVI audio stream creation failed.";
        m_strError += ReadOnlyReason(hr);
        return hr;
    }
    hr = AVIStreamSetFormat(m_pAudioStream, 0, &m_recorder.m_waveFormat,
                            sizeof m_recorder.m_waveFormat);
    if (hr != AVIERR_OK)
        m_strError = "AVI Compressed Audio Stream format setting failed.";
    return hr;
}

// Steps that leave the result at 0: the picture is recorded alone when sound
// cannot start, and the person is told so once.
void CAVIGenerator::StartSound() {
    {
        // The first buffer may come back before Start has returned.
        std::lock_guard lock(m_streamLock);
        m_lAudioPos = 0;
        m_bSoundWriteFailed = false;
    }
    m_bSoundIncomplete = FALSE;
    std::string said;
    if (!m_recorder.AllocBuffer(1)) {
        m_strError = "Could not allocate memory to audio buffer";
        said = m_strError;
    } else if (!m_recorder.Open()) {
        m_strError = "Could not open audio device for recording";
        said = m_strError + OpenFailure();
    } else if (m_recorder.IsOpen() && !m_recorder.Start()) {
        m_strError = "Recording error";
        said = m_strError;
    } else {
        return;
    }
    m_bSoundIncomplete = TRUE;
    AfxMessageBox(said.c_str(), MB_OK);
}

// Which sound source could not be opened and why, in the words of the sound
// system where it gave any: ": snd_pcm_open on \"hw:7\": No such device."
std::string CAVIGenerator::OpenFailure() const {
    const platform::wavein::SoundSource source = platform::wavein::SelectedSoundSource();
    std::string why = platform::wavein::OpenFailure();
    if (why.empty())
        why = m_recorder.GetErrorText();
    while (!why.empty() && (why.back() == ' ' || why.back() == '.'))
        why.pop_back();
    const std::string which =
        source.name == platform::wavein::kDefaultSource ? "" : " (\"" + source.name + "\")";
    return which + (why.empty() ? "" : ": " + why) + ".";
}

HRESULT CAVIGenerator::WriteFrame(BYTE* bmBits, ChangedRows changed) {
    std::string why;
    const HRESULT hr =
        m_frames.Running() ? m_frames.PushFrame(bmBits, changed, m_lFrame, why) : AVIERR_BADHANDLE;
    return Queued(hr, why);
}

HRESULT CAVIGenerator::WriteRepeat() {
    std::string why;
    const HRESULT hr = m_frames.Running() ? m_frames.PushRepeat(m_lFrame, why) : AVIERR_BADHANDLE;
    return Queued(hr, why);
}

// A frame or a repeat took the next index, queued or not. A failure says
// why once (the worker's words, or the queue's own want of memory); the
// calls after it give its result without changing the text.
HRESULT CAVIGenerator::Queued(HRESULT hr, const std::string& why) {
    ++m_lFrame;
    if (hr == AVIERR_OK)
        NoteRateSoFar();
    else if (!why.empty())
        m_strError = why;
    else if (hr == AVIERR_MEMORY && m_frames.Running())
        m_strError = FrameWriteFailure(hr, m_szTempFile);
    return hr; // AVIERR_BADHANDLE: nothing was opened (services too old)
}

// On the queue's worker: one frame (or a repeat, without bits) into the
// compressing stream at its index, apart from the sound's writes.
HRESULT CAVIGenerator::WriteQueued(const BYTE* bits, const ChangedRows& changed, LONG frame,
                                   std::string& why) {
    // Repeats leave the compressor few frames, so its own count between key
    // frames may last minutes of movie time: a seek must find one nearer.
    // Only a real frame can be one; a repeat is never a key frame.
    DWORD flags = 0;
    if (bits) {
        const LONG keyEvery = kKeyFrameSeconds * LONG(std::max<DWORD>(m_dwRate, 1));
        const bool key = frame == 0 || frame - m_lKeyFrame >= keyEvery;
        if (key)
            m_lKeyFrame = frame;
        flags = key ? AVIIF_KEYFRAME | AVIIF_MAKEKEYFRAME : AVIIF_KEYFRAME;
    }
    HRESULT hr = AVIERR_OK;
    {
        std::lock_guard lock(m_streamLock);
        SetLastFileErrno(0);
        hr = bits ? AVIStreamWriteFrame(m_pStreamCompressed, frame, const_cast<BYTE*>(bits),
                                        LONG(m_bihInput.biSizeImage), flags, changed)
                  : AVIStreamWrite(m_pStreamCompressed, frame, 1, nullptr, 0, 0, nullptr, nullptr);
    }
    if (hr != AVIERR_OK)
        why = FrameWriteFailure(hr, m_szTempFile);
    return hr;
}

// The rate achieved so far goes into the temporary movie about once a
// second, so a recording that a crash cuts off is recovered at its pace.
// Frames are written only while the recording runs, so the time recorded
// is the time since the pause-adjusted start.
void CAVIGenerator::NoteRateSoFar() {
    const DWORD now = GetTickCount();
    if (now - m_dwRateNoted < 1000)
        return;
    m_dwRateNoted = now;
    const DWORD recorded = now - m_dwRecordTime;
    if (recorded == 0)
        return;
    const vistrel::Fraction rate = vistrel::Reduced(std::uint64_t(m_lFrame) * 1000, recorded);
    std::lock_guard lock(m_streamLock);
    if (m_pStream)
        AVIStreamSetRate(m_pStream, rate.num, rate.den);
}

void CAVIGenerator::WriteSound(const WAVEHDR& header, const WAVEFORMATEX& format) {
    std::lock_guard lock(m_streamLock);
    if (!m_pAudioStream || format.nBlockAlign == 0)
        return;
    // Only what the device recorded: a buffer given back early is partly stale.
    const LONG samples = LONG(header.dwBytesRecorded / format.nBlockAlign);
    if (samples == 0)
        return;
    SetLastFileErrno(0);
    const HRESULT hr =
        AVIStreamWrite(m_pAudioStream, m_lAudioPos, samples, header.lpData,
                       samples * format.nBlockAlign, AVIIF_KEYFRAME, nullptr, nullptr);
    if (hr != AVIERR_OK && !m_bSoundWriteFailed) {
        m_bSoundWriteFailed = true;
        m_soundWriteFailedAt = double(m_lAudioPos) / format.nSamplesPerSec;
        m_strSoundWriteFailure = SoundWriteFailure(hr);
    }
    // Its time goes on: sound written later lands at its own time (the gap
    // silent), and the picture keeps the pace of the sound delivered.
    m_lAudioPos += samples;
}
