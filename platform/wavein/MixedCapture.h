// Two capture devices recorded as one sound, for the microphone with the
// desktop's sound. Each device's sound waits in a queue of its own and the
// mix takes what both have. Their ways through the sound server and their
// clocks may differ: sound one device keeps ahead of the other is left out
// (at once after the start, then single frames spread thinly, as a clock
// drifts), and one that falls far behind (late to start, stalled) has its
// gap filled with silence (each source's SoundClock says when). Each is held where it settled
// against the system clock by single frames left out or repeated. Each has half of full scale in
// the mix, so that two loud sources never clip. A device that fails becomes silence in the mix, the
// other then has all of it; the mix fails only when both have.
#pragma once

#include "platform/wavein/AlsaCapture.h"
#include "platform/wavein/DriftKeeper.h"
#include "platform/wavein/SoundClock.h"

#include <array>
#include <deque>
#include <memory>
#include <string>

namespace platform::wavein {

class MixedCapture : public SoundCapture {
public:
    MixedCapture() = default;
    MixedCapture(const MixedCapture&) = delete;
    MixedCapture& operator=(const MixedCapture&) = delete;
    // Traces the account of what each input gave and what the mix changed.
    ~MixedCapture() override;

    // Opens the microphone and the desktop's sound in `format`; a wave-in
    // result, the first failure's.
    MMRESULT Open(const std::string& microphone, const std::string& desktop,
                  const WAVEFORMATEX& format);

    bool Start() override;
    void Drop() override;
    bool ReadAvailable(std::vector<char>& out, std::int64_t maxFrames, bool& capped) override;
    void AccountedUntilNow() override;
    long Delay() override;
    std::vector<pollfd> PollDescriptors() override;
    bool Readable(std::vector<pollfd>& fds) override;
    unsigned FrameBytes() const override { return m_frameBytes; }
    unsigned Rate() const override { return m_rate; }
    long RingFrames() const override;
    unsigned Overruns() const override;
    std::string TakeTrouble() override;
    std::string Failure() const override { return m_failure; }

private:
    struct Input {
        AlsaCapture device;
        std::deque<std::int32_t> samples; // waiting to be mixed, widened to 16 bits
        SoundClock clock; // what was put into `samples` since the start, against real time
        bool failed = false;
        std::size_t fds = 0; // its share of the poll descriptors
        DriftKeeper drift;
        // Frames since the open: read from the device, left out against the
        // clock and to keep in step with the other, repeated to keep to the
        // clock, and filled with silence.
        std::int64_t delivered = 0, beyondClock = 0, outOfStep = 0, repeated = 0, filled = 0;
    };

    void Lose(std::size_t input);
    void Queue(Input& input, const std::vector<char>& bytes);
    std::int64_t Frames(const Input& input) const;
    std::int64_t FramesIn(std::int64_t ns) const;
    void FollowTheClock();
    void HoldToTheClock(Input& input, std::int64_t ahead);
    void HoldInStep();
    void Mix(std::vector<char>& out, std::int64_t frames);
    std::string Account() const;

    std::array<std::unique_ptr<Input>, 2> m_inputs;
    unsigned m_frameBytes = 0;
    unsigned m_rate = 0;
    unsigned m_channels = 0;
    bool m_eightBit = false;
    std::int64_t m_clock = 0, m_pastClock = 0; // frames of real time, this run and those before
    std::uint64_t m_mixed = 0;                 // frames mixed since the start
    std::uint64_t m_sinceLeftOut = 0; // frames mixed, less kLeaveOutEvery for each left out
    // The least and the most the first input led by since m_windowStart
    // (frames mixed), and the lead still to leave out (negative: the second's).
    std::uint64_t m_windowStart = 0;
    std::int64_t m_leastLead = 0, m_mostLead = 0, m_excess = 0;
    std::string m_trouble;
    std::string m_failure; // of the input lost last
};

} // namespace platform::wavein
