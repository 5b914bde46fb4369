// The ALSA capture device under one wave-in handle: opening with the wave
// format, starting, stopping and reading whatever the device holds.
#pragma once

#include "platform/Records.h"

#include <alsa/asoundlib.h>
#include <poll.h>

#include <string>
#include <vector>

namespace platform::wavein {

class AlsaCapture {
public:
    AlsaCapture() = default;
    ~AlsaCapture();
    AlsaCapture(const AlsaCapture&) = delete;
    AlsaCapture& operator=(const AlsaCapture&) = delete;

    // Opens `name` for non-blocking capture in `format`, ring buffer of at
    // most 100 ms; a wave-in result.
    MMRESULT Open(const std::string& name, const WAVEFORMATEX& format);
    // Whether `name` accepts the format (for the format chooser); a wave-in result.
    static MMRESULT Probe(const std::string& name, const WAVEFORMATEX& format);

    // Starts capturing afresh; false when the device failed.
    bool Start();
    // Stops and throws away what the device holds.
    void Drop();
    // Appends what the device holds now to `out` without waiting; false when
    // the device failed (a sound server gone), after logging why.
    bool ReadAvailable(std::vector<char>& out);
    // Frames that have been captured but not yet read.
    long Delay();

    // The descriptors to wait on and whether they say the device has data.
    std::vector<pollfd> PollDescriptors();
    bool Readable(std::vector<pollfd>& fds);

    unsigned FrameBytes() const { return m_frameBytes; }
    unsigned Rate() const { return m_rate; }
    long RingFrames() const { return m_ringFrames; }
    unsigned Overruns() const { return m_overruns; }

private:
    MMRESULT Configure(const WAVEFORMATEX& format);

    snd_pcm_t* m_pcm = nullptr;
    unsigned m_frameBytes = 0;
    unsigned m_rate = 0;
    long m_ringFrames = 0;
    unsigned m_overruns = 0;
};

// The wave-in result for an ALSA error of opening or configuring a device.
MMRESULT ResultOfAlsaError(int err);

} // namespace platform::wavein
