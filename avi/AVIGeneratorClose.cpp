// CAVIGenerator: the end of a recording, with rate correction and save.
#include "avi/AVIGenerator.h"

#include "platform/kernel/Kernel.h"
#include "platform/shell/Shell.h"

#include <cstdint>
#include <cstdio>
#include <numeric>

namespace {

// num / den as a DWORD fraction, reduced, scaled down when too large.
void SetFraction(AVISTREAMINFO& info, std::uint64_t num, std::uint64_t den) {
    const std::uint64_t divisor = std::gcd(num, den);
    num /= divisor;
    den /= divisor;
    while (num > UINT32_MAX || den > UINT32_MAX) {
        num = (num + 1) / 2;
        den = (den + 1) / 2;
    }
    info.dwRate = DWORD(num);
    info.dwScale = DWORD(den);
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
    if (nAudioMode == AUDIO_ON && m_recorder.IsOpen())
        m_recorder.Close();
    if (!m_bDiscard && m_pStream) {
        PAVISTREAM editable = nullptr;
        CreateEditableStream(&editable, m_pStream);
        AVISTREAMINFO info{};
        AVIStreamInfo(m_pStream, &info, sizeof info);
        CorrectRate(info, nAudioMode);
        EditStreamSetInfo(editable, &info, sizeof info);
        if (editable)
            Save(editable, nAudioMode);
        if (editable)
            AVIStreamRelease(editable);
    }
    Release(nAudioMode);
    AVIFileExit();
    // Saved, declined or discarded: the temporary movie has served.
    if (m_szTempFile[0])
        DeleteFile(m_szTempFile);
    m_szTempFile[0] = '\0';
    m_bDiscard = FALSE;
}

// The rate actually achieved, as the exact fraction frames / recording time.
// With sound the time is the duration of the sound written, the sound card's
// clock, so picture and sound end together; a sound that stopped far from the
// recording time (a device lost mid-way) does not count.
void CAVIGenerator::CorrectRate(AVISTREAMINFO& info, int nAudioMode) const {
    if (m_lFrame <= 0) {
        SetFraction(info, 1, 1);
        return;
    }
    const std::uint64_t frames = std::uint64_t(m_lFrame);
    const DWORD samplesPerSec = m_recorder.m_waveFormat.nSamplesPerSec;
    if (nAudioMode == AUDIO_ON && m_pAudioStream && m_lAudioPos > 0 && samplesPerSec > 0) {
        const std::uint64_t soundMs = std::uint64_t(m_lAudioPos) * 1000 / samplesPerSec;
        const std::uint64_t ticks = m_dwRecordTime;
        const std::uint64_t off = soundMs > ticks ? soundMs - ticks : ticks - soundMs;
        if (off <= 1000 + ticks / 100) {
            SetFraction(info, frames * samplesPerSec, std::uint64_t(m_lAudioPos));
            return;
        }
    }
    // Stopped within the millisecond it started: the nominal rate stays.
    if (m_dwRecordTime > 0)
        SetFraction(info, frames * 1000, m_dwRecordTime);
}

// Offers the save dialog until the movie is saved or the person declines; a
// failed save says so.
void CAVIGenerator::Save(PAVISTREAM editable, int nAudioMode) {
    platform::SaveFileRequest request;
    request.filter = "AVI files|*.avi||";
    request.defaultExtension = "avi";
    request.initialName = "myvideo.avi";
    request.flags = platform::OFN_HIDEREADONLY | platform::OFN_OVERWRITEPROMPT;
    // A recording whose sound never started is the picture alone.
    const bool withSound = nAudioMode == AUDIO_ON && m_pAudioStream && m_lAudioPos > 0;
    for (;;) {
        const auto path = platform::CurrentShell().SaveFileDialog(request);
        if (!path)
            return;
        const HRESULT hr =
            withSound ? AVISave(path->c_str(), nullptr, SaveProgress, 2, editable, nullptr,
                                m_pAudioStream, nullptr)
                      : AVISave(path->c_str(), nullptr, SaveProgress, 1, editable, nullptr);
        platform::CurrentShell().SetStatusText("Ready");
        if (hr == AVIERR_OK) {
            m_bSaved = TRUE;
            return;
        }
        const std::string text = "The movie could not be saved as " + *path +
                                 ". Choose another name, or cancel to discard the recording.";
        AfxMessageBox(text.c_str(), MB_OK);
    }
}

void CAVIGenerator::Release(int nAudioMode) {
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
