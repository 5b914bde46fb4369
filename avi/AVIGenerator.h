// CAVIGenerator: writes one recording into a temporary AVI movie (a
// compressed video stream and, with sound, a PCM audio stream fed by its
// wave-in recorder) and at the end saves it under the name the person picks.
#pragma once

#include "avi/FrameQueue.h"
#include "avi/SoundSink.h"
#include "avi/TempMovie.h"
#include "avi/VoiceRecording.h"
#include "platform/Modes.h"
#include "platform/vfw/MovieKind.h"
#include "platform/vfw/Vfw.h"

#include <mutex>
#include <string>

class CAVIGenerator : public vistrel::SoundSink {
public:
    CAVIGenerator();
    CAVIGenerator(LPCSTR sFileName, const RECT& rcCapture, DWORD dwRate);
    CAVIGenerator(LPCSTR sFileName, const BITMAPINFOHEADER* lpbih, DWORD dwRate);
    ~CAVIGenerator() override;
    CAVIGenerator(const CAVIGenerator&) = delete;
    CAVIGenerator& operator=(const CAVIGenerator&) = delete;

    void SetFrameRate(DWORD dwRate);
    void SetFrameFormat(const RECT& rcCapture);
    BITMAPINFOHEADER* FrameFormat();
    // The layout WriteFrame takes once the engine is open: the frame format,
    // or, where the compressor takes them, rows as a 32-bit display holds
    // them (top-down, a fourth unused byte), so that no frame is converted
    // on its way in. The movie written is the same.
    const BITMAPINFOHEADER* InputFormat() const { return &m_bihInput; }
    void SetOutputFile(LPCSTR sFileName);

    // 0 on success (also when sound could not be started), 1 when the AVI
    // services are too old, -1 when a chooser was cancelled, otherwise the
    // failing service's HRESULT; LastError then says why.
    HRESULT OpenEngine(int nAudioMode);
    // Appends one frame of InputFormat's biSizeImage bytes: a copy goes into
    // the frame queue, whose worker compresses and writes it while the
    // caller goes on (the call waits only when the queue is full). A
    // failure the worker met with a frame before is the result of the next
    // call, its reason (the file and the system's words) in LastError. The
    // first frame is a key frame, and so is the first once 4 s of movie time
    // (repeats included) have passed since the last one. Only the `changed`
    // rows differ from the frame before, when the caller knows.
    HRESULT WriteFrame(BYTE* bmBits, ChangedRows changed = {});
    // Appends a repeat of the last frame (written after at least one): an
    // empty chunk, never a key frame, which readers show as that frame
    // again. It costs no compression, and counts as a frame everywhere:
    // m_lFrame, the rate, the movie's size and its recovery. It goes
    // through the queue behind the frames before, and never waits.
    HRESULT WriteRepeat();
    // The compressor has not yet taken the frames queued before: a frame
    // now would wait for it.
    bool QueueFull() const { return m_frames.Full(); }
    // Ends the recording: rate correction, save dialog, save, release. A
    // recording without a frame is not offered; one whose save failed and
    // was then declined is kept for recovery (m_strKept).
    void CloseEngine(int nAudioMode);
    LPCSTR LastError() const;
    // Ends the recording without asking anything (no one can be asked: the
    // display is gone): the temporary movie is completed at the rate
    // achieved and kept for recovery. Returns its path, empty when none.
    std::string KeepForRecovery(int nAudioMode);

    // Writes the sound of the recorder's buffer: the bytes it recorded, at
    // the audio stream's position. Called by the recorder's hand-off. A
    // write the file refuses is kept as the sound's trouble (said when the
    // recording ends); the position goes on, so later sound keeps its time.
    void WriteSound(const WAVEHDR& header, const WAVEFORMATEX& format) override;

    CVoiceRecording m_recorder{this}; // its sound comes here
    LONG m_lAudioPos = 0;
    std::string m_strFile;
    char m_szTempFile[1024] = {};
    DWORD m_dwRate = 30;
    BITMAPINFOHEADER m_bih{};
    std::string m_strError;
    LONG m_lFrame = 0;
    PAVIFILE m_pAVIFile = nullptr;
    PAVISTREAM m_pStream = nullptr;
    PAVISTREAM m_pStreamCompressed = nullptr;
    BOOL m_bDiscard = FALSE;
    PAVISTREAM m_pAudioStream = nullptr;
    DWORD m_dwRecordTime = 0;
    // What the last CloseEngine did with the movie (a command line reports
    // it): saved as m_strSaved, or kept as m_strKept for recovery.
    BOOL m_bSaved = FALSE;
    std::string m_strSaved;
    std::string m_strKept;
    // The recording took sound but has not all of it: the device could not
    // be started, or ran into trouble (its time then holds silence).
    BOOL m_bSoundIncomplete = FALSE;

private:
    void ApplyFileNameRule();
    HRESULT OpenFile();
    HRESULT OpenVideo();
    HRESULT ChooseCompressor();
    HRESULT OpenAudio();
    void StartSound();
    std::string OpenFailure() const;
    void CorrectRate(AVISTREAMINFO& info, int nAudioMode) const;
    // Saved, declined, or declined after a failed save (then kept).
    enum class SaveOutcome { Saved, Declined, Kept };
    SaveOutcome Save(PAVISTREAM editable, const AVISTREAMINFO& info, int nAudioMode);
    HRESULT Convert(const std::string& path, platform::vfw::MovieKind kind,
                    const AVISTREAMINFO& info, bool withSound, std::string& reason);
    SaveOutcome SaveMovie(int nAudioMode);
    void Release(int nAudioMode);
    void Complete(int nAudioMode, bool keep);
    HRESULT EndCompression();
    std::string EndKeptMovie();
    void CloseSound(int nAudioMode, bool say);
    std::string SoundWriteTrouble(double& atSeconds);
    bool SoundWritten() const;
    HRESULT Queued(HRESULT hr, const std::string& why);
    HRESULT WriteQueued(const BYTE* bits, const ChangedRows& changed, LONG frame, std::string& why);
    HRESULT EndFrames();
    void NoteRateSoFar();

    vistrel::TempMovie m_tempMovie;
    DWORD m_dwRateNoted = 0; // tick of the last rate noted in the temporary movie
    LONG m_lKeyFrame = 0;    // the frame last asked to be a key frame (worker)
    BITMAPINFOHEADER m_bihInput{};
    LONG m_lQuality = ICQUALITY_DEFAULT; // the compressor's, which a conversion follows

    // Keeps sound writes (notification thread), frame writes (the frame
    // queue's worker) and the release of the streams apart. Never held
    // while calling the wave-in device.
    std::mutex m_streamLock;
    // Under m_streamLock: the first sound write the file refused, the
    // second of sound it was to begin at, and why.
    bool m_bSoundWriteFailed = false;
    double m_soundWriteFailedAt = 0;
    std::string m_strSoundWriteFailure;
    // Frames on their way from WriteFrame to the compressing stream; empty
    // and stopped before the streams are ended or released.
    vistrel::FrameQueue m_frames;
};

// The save's progress in the status pane; never cancels.
BOOL SaveProgress(int nPercent);
