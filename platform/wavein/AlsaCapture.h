// The ALSA capture device under one wave-in handle: opening with the wave
// format, starting, stopping and reading whatever the device holds.
#pragma once

#include "platform/Records.h"
#include "platform/wavein/SoundCapture.h"

#include <alsa/asoundlib.h>
#include <poll.h>

#include <cstdint>
#include <string>
#include <vector>

namespace platform::wavein {

class AlsaCapture : public SoundCapture {
public:
    AlsaCapture() = default;
    ~AlsaCapture() override;
    AlsaCapture(const AlsaCapture&) = delete;
    AlsaCapture& operator=(const AlsaCapture&) = delete;

    // Opens `name` for non-blocking capture in `format`, ring buffer of at
    // most 100 ms; a wave-in result. A device that does not answer within a
    // few seconds counts as absent (MMSYSERR_NODRIVER).
    MMRESULT Open(const std::string& name, const WAVEFORMATEX& format);
    // Those of `formats` that `name` takes, found with one opening of the
    // device (for the format chooser); all of them when it cannot be opened,
    // so that opening it for recording says why.
    static std::vector<WAVEFORMATEX> Accepted(const std::string& name,
                                              const std::vector<WAVEFORMATEX>& formats);
    // Whether `name` can be opened for capture now (a sound server runs).
    static bool Answers(const std::string& name);

    // Starts capturing afresh; false when the device failed.
    bool Start() override;
    // Stops and throws away what the device holds.
    void Drop() override;
    // Appends what the device holds now, `maxFrames` at most (`capped` then
    // says it held more), to `out` without waiting; an overrun appends
    // silence as long as the sound it lost. False when the device failed (a
    // sound server gone), after logging why.
    bool ReadAvailable(std::vector<char>& out, std::int64_t maxFrames, bool& capped) override;
    // The sound up to now is accounted for elsewhere (kept in silence): an
    // overrun later stands only for the sound after it.
    void AccountedUntilNow() override;
    // Frames that have been captured but not yet read.
    long Delay() override;

    // The descriptors to wait on and whether they say the device has data.
    std::vector<pollfd> PollDescriptors() override;
    bool Readable(std::vector<pollfd>& fds) override;

    unsigned FrameBytes() const override { return m_frameBytes; }
    unsigned Rate() const override { return m_rate; }
    long RingFrames() const override { return m_ringFrames; }
    unsigned Overruns() const override { return m_overruns; }
    std::string Failure() const override { return m_failure; }

private:
    snd_pcm_t* m_pcm = nullptr;
    unsigned m_frameBytes = 0;
    unsigned m_rate = 0;
    long m_ringFrames = 0;
    unsigned m_overruns = 0;
    char m_silence = 0;
    std::int64_t m_lastReadNs = 0; // the sound before this is accounted for
    std::string m_failure;
};

// The wave-in result for an ALSA error of opening or configuring a device.
MMRESULT ResultOfAlsaError(int err);

} // namespace platform::wavein
