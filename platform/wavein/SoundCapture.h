// What the wave-in device reads its sound from: one ALSA capture device, or
// two mixed into one. Opened by the maker; the device drives it from then on.
#pragma once

#include <poll.h>

#include <cstdint>
#include <string>
#include <vector>

namespace platform::wavein {

class SoundCapture {
public:
    virtual ~SoundCapture() = default;

    // Starts capturing afresh; false when the capture failed.
    virtual bool Start() = 0;
    // Stops and throws away what is held.
    virtual void Drop() = 0;
    // Appends what is held now, `maxFrames` at most (`capped` then says
    // more is held), to `out` without waiting; a loss appends silence as
    // long as the sound lost. False when the capture failed (a sound server
    // gone), after logging why.
    virtual bool ReadAvailable(std::vector<char>& out, std::int64_t maxFrames, bool& capped) = 0;
    // The sound up to now is accounted for elsewhere (kept in silence).
    virtual void AccountedUntilNow() = 0;
    // Frames captured but not yet read.
    virtual long Delay() = 0;

    // The descriptors to wait on and whether they say there is sound.
    virtual std::vector<pollfd> PollDescriptors() = 0;
    virtual bool Readable(std::vector<pollfd>& fds) = 0;

    virtual unsigned FrameBytes() const = 0;
    virtual unsigned Rate() const = 0;
    virtual long RingFrames() const = 0;
    virtual unsigned Overruns() const = 0;
    // Why the last Start or ReadAvailable that returned false failed, in the
    // device's own words: this capture's reason, not the last one the
    // process logged.
    virtual std::string Failure() const = 0;
    // Trouble that did not end the capture (a mixed source lost), once; empty
    // when there is none.
    virtual std::string TakeTrouble() { return ""; }
};

} // namespace platform::wavein
