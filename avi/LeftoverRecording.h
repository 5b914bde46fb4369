// A recording that a crash, a kill, a power cut or a lost display left in
// the temporary-files folder: found by the temporary movie's name, and saved
// from its whole chunks with its headers, indexes and frame rate rebuilt.
//
// Each leftover found stays locked while its object lives, so a live
// recording (which holds its own movie locked) is never offered, and two
// programs never save or remove the same leftover.
#pragma once

#include "platform/vfw/Vfw.h"

#include <ctime>
#include <string>
#include <vector>

class CLeftoverRecording {
public:
    // Every leftover in the temporary-files folder that nothing holds,
    // oldest first.
    static std::vector<CLeftoverRecording> Find();

    ~CLeftoverRecording();
    CLeftoverRecording(CLeftoverRecording&& other) noexcept;
    CLeftoverRecording& operator=(CLeftoverRecording&& other) noexcept;
    CLeftoverRecording(const CLeftoverRecording&) = delete;
    CLeftoverRecording& operator=(const CLeftoverRecording&) = delete;

    const std::string& Path() const { return m_path; }
    // Whether a whole frame survived: one without is only debris.
    bool HasFrames() const { return m_frames > 0; }
    LONG Frames() const { return m_frames; }
    bool HasSound() const { return m_soundSamples > 0; }
    // When the recording began, and how long its movie plays.
    std::time_t RecordedAt() const { return m_recordedAt; }
    DWORD LengthMs() const { return m_lengthMs; }
    // "16 Dec 2026 08:45, 1:23"
    std::string Describe() const;
    // A name in `folder` that says when it was recorded and is not taken:
    // "vistrel-2026-12-16-084503.avi", "...-2.avi".
    std::string FreeNameIn(const std::string& folder) const;

    // Saves it as `path` (replacing a file there), calling `progress`; the
    // leftover is removed once the movie is complete. On failure `error`
    // says why and the leftover stays.
    HRESULT SaveAs(const std::string& path, AVISAVECALLBACK progress, std::string& error);
    // Removes it for good.
    void Discard();

private:
    CLeftoverRecording(std::string path, int lock);
    void Read();
    void Unlock();

    std::string m_path;
    int m_lock = -1;
    LONG m_frames = 0;
    std::uint64_t m_soundSamples = 0;
    std::time_t m_recordedAt = 0;
    DWORD m_lengthMs = 0;
};
