// A recording that a crash, a kill, a power cut or a lost display left in
// the temporary-files folder: found by the temporary movie's name, and saved
// from its whole chunks with its headers, indexes and frame rate rebuilt.
//
// A leftover is a regular file of the caller's own, opened without following
// a link and without waiting (a FIFO planted under the name, a link, another
// user's file are left alone: not read, not removed). One that cannot be
// read, or whose movie cannot be made out, is kept and said; only one proven
// to hold nothing (no byte, or a whole header and no chunk) is removed.
//
// Each leftover found stays locked while its object lives, so a live
// recording (which holds its own movie locked) is never offered, and two
// programs never save or remove the same leftover.
#pragma once

#include "avi/MovieRate.h"
#include "platform/vfw/Vfw.h"

#include <ctime>
#include <string>
#include <vector>

class CLeftoverRecording {
public:
    // What it was found to hold.
    enum class Content {
        Movie,      // whole frames to save
        Nothing,    // no byte, or a whole header and no chunk: only debris
        Unreadable, // it could not be opened or read (Problem says why)
        Damaged,    // no movie could be made out of it (Problem says why)
    };

    // Every leftover in the temporary-files folder that nothing holds,
    // oldest first.
    static std::vector<CLeftoverRecording> Find();

    ~CLeftoverRecording();
    CLeftoverRecording(CLeftoverRecording&& other) noexcept;
    CLeftoverRecording& operator=(CLeftoverRecording&& other) noexcept;
    CLeftoverRecording(const CLeftoverRecording&) = delete;
    CLeftoverRecording& operator=(const CLeftoverRecording&) = delete;

    const std::string& Path() const { return m_path; }
    Content Holds() const { return m_content; }
    bool HasFrames() const { return m_content == Content::Movie; }
    // Why it is Unreadable or Damaged: "Permission denied".
    const std::string& Problem() const { return m_problem; }
    LONG Frames() const { return m_frames; }
    bool HasSound() const { return m_soundSamples > 0; }
    // When the recording began, and how long its movie plays.
    std::time_t RecordedAt() const { return m_recordedAt; }
    DWORD LengthMs() const { return m_lengthMs; }
    // "16 Dec 2026 08:45, 1:23"
    std::string Describe() const;
    // A name in `folder` that says when it was recorded and is not taken:
    // "vistrel-2026-12-16-084503.avi", "...-2.avi". False when none can be
    // had (the folder cannot be searched...); `error` then says why.
    bool FreeNameIn(const std::string& folder, std::string& name, std::string& error) const;

    // Saves it as `path` (replacing a file there), calling `progress`; the
    // leftover is removed once the movie is complete. On failure `error`
    // says why and the leftover stays.
    HRESULT SaveAs(const std::string& path, AVISAVECALLBACK progress, std::string& error);
    // Removes it for good (only the very file that was found and examined).
    void Discard();

private:
    CLeftoverRecording(std::string path, int lock);
    static bool Examine(const std::string& path, std::vector<CLeftoverRecording>& found);
    void Read(std::uint64_t size, std::time_t modified);
    void Unlock();

    std::string m_path;
    int m_lock = -1; // the open, locked file; -1 when it could not be opened
    Content m_content = Content::Nothing;
    std::string m_problem;
    LONG m_frames = 0;
    std::uint64_t m_soundSamples = 0;
    vistrel::CutOffTiming m_timing;
    std::time_t m_recordedAt = 0;
    DWORD m_lengthMs = 0;
};
