// Two capture devices mixed into one sound, kept in step, with headroom.
#include "platform/wavein/MixedCapture.h"

#include "platform/Results.h"
#include "platform/wavein/Diagnostics.h"
#include "platform/wavein/SteadyClock.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace platform::wavein {
namespace {

// A lead one device keeps over the other beyond this, all second long, is
// left out, down to half of it (where a source mended against real time is
// set, too)...
constexpr std::int64_t kLeadNs = 30'000'000;
static_assert(2 * SoundClock::kSourcePlaceNs == kLeadNs);
// ...at once in the first seconds, then one frame in this many.
constexpr std::uint64_t kSettleSeconds = 3;
constexpr std::uint64_t kLeaveOutEvery = 4096;

} // namespace

MMRESULT MixedCapture::Open(const std::string& microphone, const std::string& desktop,
                            const WAVEFORMATEX& format) {
    const std::string names[] = {microphone, desktop};
    for (std::size_t i = 0; i < m_inputs.size(); ++i) {
        m_inputs[i] = std::make_unique<Input>();
        m_inputs[i]->drift = DriftKeeper(format.nSamplesPerSec);
        m_inputs[i]->clock = SoundClock(format.nSamplesPerSec);
        if (const MMRESULT result = m_inputs[i]->device.Open(names[i], format))
            return result;
    }
    m_frameBytes = format.nBlockAlign;
    m_rate = format.nSamplesPerSec;
    m_channels = format.nChannels;
    m_eightBit = format.wBitsPerSample == 8;
    return MMSYSERR_NOERROR;
}

MixedCapture::~MixedCapture() {
    if (m_inputs[0] && m_inputs[1] && m_pastClock + m_clock > 0)
        Trace(Account());
}

bool MixedCapture::Start() {
    const std::int64_t now = NowNs();
    m_pastClock += std::exchange(m_clock, 0);
    m_sinceLeftOut = m_mixed = m_windowStart = 0;
    m_leastLead = m_mostLead = m_excess = 0;
    bool any = false;
    for (std::size_t i = 0; i < m_inputs.size(); ++i) {
        Input& input = *m_inputs[i];
        input.samples.clear();
        input.clock.Start(now);
        input.drift.Restart();
        if (!input.failed && !input.device.Start())
            Lose(i);
        any = any || !input.failed;
    }
    return any;
}

void MixedCapture::Drop() {
    for (auto& input : m_inputs) {
        input->device.Drop();
        input->samples.clear();
    }
}

void MixedCapture::AccountedUntilNow() {
    for (auto& input : m_inputs)
        input->device.AccountedUntilNow();
}

long MixedCapture::Delay() {
    // What the mix can still give: as much as the input that holds least.
    long least = -1;
    for (auto& input : m_inputs)
        if (!input->failed) {
            const long held = input->device.Delay() + long(Frames(*input));
            least = least < 0 ? held : std::min(least, held);
        }
    return std::max(0L, least);
}

std::vector<pollfd> MixedCapture::PollDescriptors() {
    std::vector<pollfd> fds;
    for (auto& input : m_inputs) {
        const std::vector<pollfd> own =
            input->failed ? std::vector<pollfd>() : input->device.PollDescriptors();
        input->fds = own.size();
        fds.insert(fds.end(), own.begin(), own.end());
    }
    return fds;
}

bool MixedCapture::Readable(std::vector<pollfd>& fds) {
    std::size_t at = 0;
    bool readable = false;
    for (auto& input : m_inputs) {
        if (input->fds > 0 && at + input->fds <= fds.size()) {
            std::vector<pollfd> own(fds.begin() + long(at), fds.begin() + long(at + input->fds));
            readable = input->device.Readable(own) || readable;
        }
        at += input->fds;
    }
    return readable;
}

// Its part of the mix is silence from now on, and that is said.
void MixedCapture::Lose(std::size_t input) {
    m_trouble = std::string(input == 0 ? "the microphone" : "the desktop sound") +
                " stopped delivering sound; the mix goes on with the " +
                (input == 0 ? "desktop sound" : "microphone") + " alone";
    m_failure = m_inputs[input]->device.Failure();
    m_inputs[input]->failed = true;
    m_inputs[input]->samples.clear();
}

std::string MixedCapture::TakeTrouble() {
    return std::exchange(m_trouble, std::string());
}

// What the mix may hold at most: a device's ring, and a second input's sound
// waiting up to the time a late one is filled with silence.
long MixedCapture::RingFrames() const {
    return std::max(m_inputs[0]->device.RingFrames(), m_inputs[1]->device.RingFrames()) +
           long(FramesIn(SoundClock::kSourceGapNs + kLeadNs));
}

unsigned MixedCapture::Overruns() const {
    return m_inputs[0]->device.Overruns() + m_inputs[1]->device.Overruns();
}

std::int64_t MixedCapture::Frames(const Input& input) const {
    return std::int64_t(input.samples.size() / m_channels);
}

std::int64_t MixedCapture::FramesIn(std::int64_t ns) const {
    return m_inputs[0]->clock.FramesIn(ns);
}

void MixedCapture::Queue(Input& input, const std::vector<char>& bytes) {
    input.clock.Took(std::int64_t(bytes.size() / m_frameBytes));
    input.delivered += std::int64_t(bytes.size() / m_frameBytes);
    if (m_eightBit) {
        for (char b : bytes)
            input.samples.push_back((std::int32_t(static_cast<unsigned char>(b)) - 128) * 256);
        return;
    }
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        input.samples.push_back(std::int16_t(static_cast<unsigned char>(bytes[i]) |
                                             static_cast<unsigned char>(bytes[i + 1]) << 8));
}

bool MixedCapture::ReadAvailable(std::vector<char>& out, std::int64_t maxFrames, bool& capped) {
    capped = false;
    for (std::size_t i = 0; i < m_inputs.size(); ++i) {
        Input& input = *m_inputs[i];
        if (input.failed)
            continue;
        std::vector<char> bytes;
        bool full = false;
        if (!input.device.ReadAvailable(bytes, input.device.RingFrames() * 4, full))
            Lose(i);
        Queue(input, bytes);
    }
    if (m_inputs[0]->failed && m_inputs[1]->failed)
        return false;
    FollowTheClock();
    HoldInStep();
    std::int64_t ready = -1;
    for (auto& input : m_inputs)
        if (!input->failed)
            ready = ready < 0 ? Frames(*input) : std::min(ready, Frames(*input));
    const std::int64_t frames = std::min(ready, maxFrames);
    capped = frames < ready;
    Mix(out, frames);
    return true;
}

// Each input against the clock since the start: a backlog's oldest sound is
// left out, a gap filled with silence (see SoundClock::MendSource), so that
// the two stay placed in time; a clock a little off is held thinly.
void MixedCapture::FollowTheClock() {
    const std::int64_t now = NowNs();
    m_clock = m_inputs[0]->clock.Elapsed(now);
    for (auto& input : m_inputs) {
        if (input->failed)
            continue;
        const SoundClock::Mend mend = input->clock.MendSource(now, Frames(*input));
        if (!mend.step) {
            HoldToTheClock(*input, -input->clock.Due(now));
            continue;
        }
        input->samples.erase(input->samples.begin(),
                             input->samples.begin() +
                                 long(std::size_t(mend.leaveOut) * m_channels));
        input->samples.insert(input->samples.end(), std::size_t(mend.fill) * m_channels, 0);
        input->clock.Took(mend.fill - mend.leaveOut);
        input->beyondClock += mend.leaveOut;
        input->filled += mend.fill;
        input->drift.Restart();
        m_windowStart = m_mixed;
        m_leastLead = m_mostLead = 0;
    }
}

// A clock a little off is followed thinly: the newest frame left out, or
// repeated, now and then.
void MixedCapture::HoldToTheClock(Input& input, std::int64_t ahead) {
    const std::int64_t change = input.drift.Change(ahead, m_mixed, Frames(input));
    if (change > 0) {
        input.samples.erase(input.samples.end() - long(std::size_t(change) * m_channels),
                            input.samples.end());
        input.beyondClock += change;
    } else if (change < 0) {
        std::vector<std::int32_t> newest(input.samples.end() - long(m_channels),
                                         input.samples.end());
        for (std::int64_t n = 0; n < -change; ++n)
            input.samples.insert(input.samples.end(), newest.begin(), newest.end());
        input.repeated -= change;
    }
    input.clock.Took(-change);
}

// The two are kept in step by what each has waiting: the smallest lead
// one keeps over a second is sound it holds that the other has long given,
// a clock that runs faster or a longer way through the sound server. That
// lead is left out: at once while the two settle after the start, then a
// frame now and then, so that a drifting clock is followed without a jump.
void MixedCapture::HoldInStep() {
    Input& a = *m_inputs[0];
    Input& b = *m_inputs[1];
    if (a.failed || b.failed)
        return;
    const std::int64_t lead = Frames(a) - Frames(b);
    Input& ahead = lead > 0 ? a : b;
    const std::int64_t half = FramesIn(kLeadNs / 2);
    m_leastLead = std::min(m_leastLead, lead);
    m_mostLead = std::max(m_mostLead, lead);
    if (m_mixed - m_windowStart >= m_rate) {
        // Held all second long by one of them, beyond the jitter of delivery.
        const std::int64_t tolerance = FramesIn(kLeadNs);
        m_excess = m_leastLead > tolerance   ? m_leastLead - half
                   : m_mostLead < -tolerance ? m_mostLead + half
                                             : 0;
        m_windowStart = m_mixed;
        m_leastLead = m_mostLead = lead;
    }
    if (m_excess == 0)
        m_sinceLeftOut = std::min<std::uint64_t>(m_sinceLeftOut, kLeaveOutEvery); // none saved up
    if (m_excess == 0 || (m_excess > 0) != (lead > 0))
        return;
    const bool settling = m_mixed < kSettleSeconds * m_rate;
    const std::int64_t waiting = Frames(ahead);
    const std::int64_t leave = std::min<std::int64_t>(
        {std::llabs(m_excess), waiting,
         settling ? waiting : std::int64_t(m_sinceLeftOut / kLeaveOutEvery)});
    if (settling) {
        ahead.samples.erase(ahead.samples.begin(),
                            ahead.samples.begin() + long(std::size_t(leave) * m_channels));
    } else {
        // Spread thinly: one frame for each kLeaveOutEvery mixed since the last.
        for (std::int64_t n = 0; n < leave; ++n) {
            const auto frame = long(std::min<std::int64_t>(
                (n + 1) * std::int64_t(kLeaveOutEvery) - 1 - n, waiting - 1 - n));
            ahead.samples.erase(ahead.samples.begin() + frame * long(m_channels),
                                ahead.samples.begin() + (frame + 1) * long(m_channels));
        }
        m_sinceLeftOut -= std::uint64_t(leave) * kLeaveOutEvery;
    }
    ahead.clock.Took(-leave);
    ahead.outOfStep += leave;
    m_excess += m_excess > 0 ? -leave : leave;
}

// Sums the inputs frame by frame, each at an equal share of full scale, as
// ffmpeg's amix does: however loud both are, the sum never clips. An input
// that failed leaves its share to the other.
void MixedCapture::Mix(std::vector<char>& out, std::int64_t frames) {
    int live = 0;
    for (auto& input : m_inputs)
        live += input->failed ? 0 : 1;
    for (std::int64_t f = 0; f < frames; ++f) {
        for (unsigned c = 0; c < m_channels; ++c) {
            std::int32_t sum = 0;
            for (auto& input : m_inputs)
                if (!input->failed)
                    sum += input->samples[std::size_t(f) * m_channels + c];
            const std::int32_t v = sum / live;
            if (m_eightBit) {
                out.push_back(char(v / 256 + 128));
            } else {
                out.push_back(char(v & 0xFF));
                out.push_back(char((v >> 8) & 0xFF));
            }
        }
    }
    for (auto& input : m_inputs)
        if (!input->failed)
            input->samples.erase(input->samples.begin(),
                                 input->samples.begin() + long(std::size_t(frames) * m_channels));
    m_sinceLeftOut += std::uint64_t(frames);
    m_mixed += std::uint64_t(frames);
}

// "mix over 3600.073 s: microphone delivered 172803504 frames (-2 ppm
// against the clock), left out 0 beyond the clock and 120 out of step,
// repeated 0, filled 0; desktop sound ..."
std::string MixedCapture::Account() const {
    const std::int64_t clock = m_pastClock + m_clock;
    char line[512];
    int at =
        std::snprintf(line, sizeof line, "mix over %.3f s:", m_rate ? double(clock) / m_rate : 0.0);
    const char* names[] = {"microphone", "desktop sound"};
    for (std::size_t i = 0; i < m_inputs.size() && at > 0 && std::size_t(at) < sizeof line; ++i) {
        const Input& input = *m_inputs[i];
        const double ppm = clock ? (double(input.delivered) / double(clock) - 1) * 1e6 : 0.0;
        at += std::snprintf(line + at, sizeof line - std::size_t(at),
                            "%s %s delivered %lld frames (%+.0f ppm against the clock), left out "
                            "%lld beyond the clock and %lld out of step, repeated %lld, filled "
                            "%lld%s",
                            i ? ";" : "", names[i], static_cast<long long>(input.delivered), ppm,
                            static_cast<long long>(input.beyondClock),
                            static_cast<long long>(input.outOfStep),
                            static_cast<long long>(input.repeated),
                            static_cast<long long>(input.filled), input.failed ? ", lost" : "");
    }
    return line;
}

} // namespace platform::wavein
