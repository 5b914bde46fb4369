// CAVIGenerator: the end of a recording, with rate correction and save.
#include "avi/AVIGenerator.h"

#include "avi/MovieRate.h"
#include "platform/kernel/Kernel.h"
#include "platform/shell/Shell.h"
#include "platform/vfw/MovieConverter.h"
#include "platform/vfw/MovieKind.h"
#include "platform/wavein/SoundSources.h"

#include <cstdio>

namespace {

// The sound source recorded, as the person knows it: the sound device, or
// the source chosen by its name.
std::string SoundSourceName() {
    const platform::wavein::SoundSource source = platform::wavein::SelectedSoundSource();
    if (source.name == platform::wavein::kDefaultSource)
        return std::string("the sound device \"") + platform::wavein::DefaultDeviceName() + "\"";
    return "the sound source \"" + source.name + "\"";
}

void SetRate(AVISTREAMINFO& info, vistrel::Fraction rate) {
    info.dwRate = rate.num;
    info.dwScale = rate.den;
}

// Why a save failed, in the system's words where it gave any.
std::string SaveFailureReason(HRESULT hr) {
    if (const int error = LastFileErrno())
        return SystemErrorText(error);
    return hr == AVIERR_MEMORY ? "not enough memory" : "the file could not be written";
}

} // namespace

BOOL SaveProgress(int nPercent) {
    char text[64];
    std::snprintf(text, sizeof text, "Saving AVI file %d", nPercent);
    platform::CurrentShell().SetStatusText(text);
    return 0;
}

void CAVIGenerator::CloseEngine(int nAudioMode) {
    m_bSaved = FALSE;
    m_strSaved.clear();
    m_strKept.clear();
    CloseSound(nAudioMode, true);
    if (!m_bDiscard && EndCompression() != AVIERR_OK)
        AfxMessageBox(m_strError.c_str(), MB_OK);
    bool keep = false;
    if (!m_bDiscard && m_pStream) {
        AVISTREAMINFO written{};
        AVIStreamInfo(m_pStream, &written, sizeof written);
        // An empty movie must not replace a file the person has.
        if (written.dwLength == 0)
            AfxMessageBox("No frame was recorded, so there is no movie to save.", MB_OK);
        else
            keep = SaveMovie(nAudioMode) == SaveOutcome::Kept;
    }
    const std::string unended = keep ? EndKeptMovie() : std::string();
    Complete(nAudioMode, keep);
    if (keep) {
        const std::string text = "The recording was not saved. It is kept as " + m_strKept +
                                 "; Vistrel offers to save it when it next starts, and "
                                 "\"vistrel --recover FOLDER\" saves it into a folder." +
                                 unended;
        AfxMessageBox(text.c_str(), MB_OK);
    }
}

std::string CAVIGenerator::KeepForRecovery(int nAudioMode) {
    m_bSaved = FALSE;
    m_strSaved.clear();
    m_strKept.clear();
    CloseSound(nAudioMode, false); // no one can be asked or told
    if (m_pStream) {
        AVISTREAMINFO info{};
        AVIStreamInfo(m_pStream, &info, sizeof info);
        CorrectRate(info, nAudioMode);
        AVIStreamSetRate(m_pStream, info.dwRate, info.dwScale);
    }
    EndCompression();
    EndKeptMovie(); // it is read from its frames if its end is not written
    Complete(nAudioMode, true);
    return m_strKept;
}

// Closes the sound device; the first trouble of the sound is said once,
// with when and why: a device that ran into trouble on the way (lost
// mid-way, silent, running fast), whose sound the movie holds as silence,
// or a write of sound that the file refused (a full disk).
void CAVIGenerator::CloseSound(int nAudioMode, bool say) {
    if (nAudioMode != AUDIO_ON || !m_recorder.IsOpen())
        return;
    std::string reason;
    double at = 0;
    const bool troubled = platform::wavein::Trouble(m_recorder.m_hWaveIn, reason, at);
    m_recorder.Close(); // its last sound is written here
    double writeAt = 0;
    const std::string writeFailure = SoundWriteTrouble(writeAt);
    if (!troubled && writeFailure.empty())
        return;
    m_bSoundIncomplete = TRUE;
    if (!say)
        return;
    const bool deviceFirst = troubled && (writeFailure.empty() || at <= writeAt);
    char when[32];
    std::snprintf(when, sizeof when, "%.1f", deviceFirst ? at : writeAt);
    std::string text = std::string("The sound of this recording is incomplete: at ") + when;
    if (deviceFirst)
        text += " s " + SoundSourceName() + " ran into trouble: " + reason +
                ". Silence takes the place of the sound it did not deliver.";
    else
        text += " s its sound could not be written to " + m_tempMovie.Path() + ": " + writeFailure +
                ". The movie has no sound where it could not be written.";
    AfxMessageBox(text.c_str(), MB_OK);
}

// The first write of sound the file refused: why (empty when none), and at
// which second of the sound.
std::string CAVIGenerator::SoundWriteTrouble(double& atSeconds) {
    std::lock_guard lock(m_streamLock);
    atSeconds = m_soundWriteFailedAt;
    return m_bSoundWriteFailed ? m_strSoundWriteFailure : std::string();
}

// Whether the movie holds any sound: a recording whose sound never started,
// or none of whose sound could be written, is the picture alone.
bool CAVIGenerator::SoundWritten() const {
    if (!m_pAudioStream)
        return false;
    AVISTREAMINFO info{};
    return AVIStreamInfo(m_pAudioStream, &info, sizeof info) == AVIERR_OK && info.dwLength > 0;
}

// The frames still queued, then the compressor's last packets, written
// before the movie is saved or kept; a failure leaves its text in
// m_strError (the frames before are whole).
HRESULT CAVIGenerator::EndCompression() {
    if (const HRESULT hr = EndFrames(); hr != AVIERR_OK)
        return hr;
    std::lock_guard lock(m_streamLock);
    if (!m_pStreamCompressed)
        return AVIERR_OK;
    SetLastFileErrno(0);
    const HRESULT hr = AVIStreamEndWriting(m_pStreamCompressed);
    if (hr != AVIERR_OK)
        m_strError = "The last frames could not be written: " + SaveFailureReason(hr) + ".";
    return hr;
}

// Waits until the queued frames are written; a failure the person has not
// been told of yet is the result, with its text.
HRESULT CAVIGenerator::EndFrames() {
    std::string why;
    const HRESULT hr = m_frames.Finish(why);
    if (hr != AVIERR_OK)
        m_strError = why;
    return hr;
}

// The kept movie's index and headers, written now so that a failure is
// known: a sentence for the person, empty when it went well.
std::string CAVIGenerator::EndKeptMovie() {
    std::lock_guard lock(m_streamLock);
    if (!m_pAVIFile)
        return {};
    SetLastFileErrno(0);
    const HRESULT hr = AVIFileEndWriting(m_pAVIFile);
    if (hr == AVIERR_OK)
        return {};
    m_strError = "Its index could not be written (" + SaveFailureReason(hr) +
                 "), so it is read from its frames.";
    return " " + m_strError;
}

// Releases the streams and the file (which completes the temporary movie),
// then keeps the movie for recovery or removes it.
void CAVIGenerator::Complete(int nAudioMode, bool keep) {
    Release(nAudioMode);
    AVIFileExit();
    if (keep) { // a failure never loses the recording
        m_strKept = m_tempMovie.Path();
        m_tempMovie.KeepForRecovery();
    } else {
        m_tempMovie.Delete(); // saved, declined or discarded: it has served
    }
    m_szTempFile[0] = '\0';
    m_bDiscard = FALSE;
}

// The editable copy of the video stream at the rate achieved, offered for saving.
CAVIGenerator::SaveOutcome CAVIGenerator::SaveMovie(int nAudioMode) {
    PAVISTREAM editable = nullptr;
    CreateEditableStream(&editable, m_pStream);
    AVISTREAMINFO info{};
    AVIStreamInfo(m_pStream, &info, sizeof info);
    CorrectRate(info, nAudioMode);
    EditStreamSetInfo(editable, &info, sizeof info);
    if (!editable)
        return SaveOutcome::Declined;
    const SaveOutcome outcome = Save(editable, info, nAudioMode);
    AVIStreamRelease(editable);
    if (outcome == SaveOutcome::Kept) // the kept movie states the rate it was recorded at
        AVIStreamSetRate(m_pStream, info.dwRate, info.dwScale);
    return outcome;
}

// The rate actually achieved, as the exact fraction frames / recording time
// (with sound, the sound card's clock).
void CAVIGenerator::CorrectRate(AVISTREAMINFO& info, int nAudioMode) const {
    const bool withSound = nAudioMode == AUDIO_ON && m_pAudioStream && m_lAudioPos > 0;
    bool known = true;
    const vistrel::Fraction rate = vistrel::MovieRate(
        m_lFrame > 0 ? std::uint64_t(m_lFrame) : 0, m_dwRecordTime,
        withSound ? std::uint64_t(m_lAudioPos) : 0, m_recorder.m_waveFormat.nSamplesPerSec, known);
    if (known) // else the nominal rate stays
        SetRate(info, rate);
}

// Offers the save dialog until the movie is saved or the person declines; a
// failed save says why and asks again. The name's extension chooses the
// kind of file: the AVI as recorded, or one converted from it.
CAVIGenerator::SaveOutcome CAVIGenerator::Save(PAVISTREAM editable, const AVISTREAMINFO& info,
                                               int nAudioMode) {
    platform::SaveFileRequest request;
    request.filter = platform::vfw::MovieKindFilter();
    request.defaultExtension = "avi";
    request.initialName = "myvideo.avi";
    request.flags = platform::OFN_HIDEREADONLY | platform::OFN_OVERWRITEPROMPT;
    request.kind = platform::SaveKind::Movie;
    const bool withSound = nAudioMode == AUDIO_ON && SoundWritten();
    bool failed = false;
    for (;;) {
        const auto path = platform::CurrentShell().SaveFileDialog(request);
        if (!path)
            return failed ? SaveOutcome::Kept : SaveOutcome::Declined;
        const auto kind = platform::vfw::MovieKindOf(*path).value_or(platform::vfw::MovieKind::Avi);
        std::string reason;
        SetLastFileErrno(0);
        HRESULT hr = AVIERR_OK;
        if (kind != platform::vfw::MovieKind::Avi) {
            hr = Convert(*path, kind, info, withSound, reason);
        } else {
            hr = withSound ? AVISave(path->c_str(), nullptr, SaveProgress, 2, editable, nullptr,
                                     m_pAudioStream, nullptr)
                           : AVISave(path->c_str(), nullptr, SaveProgress, 1, editable, nullptr);
            reason = SaveFailureReason(hr);
        }
        platform::CurrentShell().SetStatusText("Ready");
        if (hr == AVIERR_OK) {
            m_bSaved = TRUE;
            m_strSaved = *path;
            return SaveOutcome::Saved;
        }
        failed = true;
        // Stopped by the person, who knows it: the dialog comes again.
        if (hr == AVIERR_USERABORT)
            continue;
        const std::string text = "The movie could not be saved as " + *path + ": " + reason + ".";
        AfxMessageBox(text.c_str(), MB_OK);
    }
}

// The temporary movie completed at the rate achieved (once: it takes no
// writes after), then converted into `path`; the recording stays whole
// whatever becomes of the conversion.
HRESULT CAVIGenerator::Convert(const std::string& path, platform::vfw::MovieKind kind,
                               const AVISTREAMINFO& info, bool withSound, std::string& reason) {
    AVIStreamSetRate(m_pStream, info.dwRate, info.dwScale);
    if (const std::string unended = EndKeptMovie(); !unended.empty()) {
        reason = "the recording could not be completed to be converted (" +
                 SaveFailureReason(AVIERR_FILEWRITE) + ")";
        return AVIERR_FILEWRITE;
    }
    const std::string what = std::string("Saving ") + platform::vfw::InfoOf(kind).name;
    platform::vfw::MovieConverter converter({kind, m_lQuality, withSound}, [&what](int percent) {
        return platform::CurrentShell().Progress(what, percent);
    });
    const platform::vfw::ConversionError error = converter.Convert(m_tempMovie.Path(), path);
    platform::CurrentShell().EndProgress();
    reason = error.reason;
    return error.result;
}

void CAVIGenerator::Release(int nAudioMode) {
    std::string unsaid; // a discarded recording's failure is no one's business
    m_frames.Finish(unsaid);
    std::lock_guard lock(m_streamLock);
    if (m_pStream) {
        AVIStreamRelease(m_pStream);
        m_pStream = nullptr;
    }
    if (m_pStreamCompressed) {
        AVIStreamRelease(m_pStreamCompressed);
        m_pStreamCompressed = nullptr;
    }
    if (nAudioMode == AUDIO_ON && m_pAudioStream) {
        AVIStreamRelease(m_pAudioStream);
        m_pAudioStream = nullptr;
    }
    if (m_pAVIFile) {
        AVIFileRelease(m_pAVIFile);
        m_pAVIFile = nullptr;
    }
}
