// Wave-in services: sound from a capture device, one queued buffer at a time,
// with notifications from a thread of the device's own.
//
// Implemented on ALSA. WAVE_MAPPER is ALSA's "default" device (which also
// reaches PulseAudio and PipeWire); the environment variable
// VISTREL_AUDIO_DEVICE may name another ALSA device. Results are the
// MMSYSERR_* and WAVERR_* values of Results.h.
//
// The sound stays true to the clock from its first sample on: what a device
// fails to deliver (an overrun, a stall, a sound server gone) enters as
// silence of its length, what it delivers beyond real time is left out, and
// sound that waits too long for a buffer becomes silence of its length, so
// memory stays bounded. A device that does not answer within a few seconds
// of being opened counts as absent. Faults for tests: "snd_pcm_readi.overrun"
// holds the reader up for 0.6 s and then reports an overrun;
// "snd_pcm_readi.lose" loses as much without reporting it.
#pragma once

#include "platform/Records.h"
#include "platform/Results.h"

#include <string>

struct HWAVEIN__;
using HWAVEIN = HWAVEIN__*;

constexpr UINT WAVE_MAPPER = UINT(-1);
constexpr DWORD CALLBACK_NULL = 0x00000;
constexpr DWORD CALLBACK_FUNCTION = 0x30000;

// Notifications, passed to the notification function with the instance value.
constexpr UINT WIM_OPEN = 0x3BE;
constexpr UINT WIM_CLOSE = 0x3BF;
constexpr UINT WIM_DATA = 0x3C0; // first value: the WAVEHDR* given back

// WAVEHDR::dwFlags
constexpr DWORD WHDR_DONE = 0x00000001;
constexpr DWORD WHDR_PREPARED = 0x00000002;
constexpr DWORD WHDR_INQUEUE = 0x00000010;

using WAVEINPROC = void (*)(HWAVEIN device, UINT message, DWORD_PTR instance, DWORD_PTR param1,
                            DWORD_PTR param2);

// Opens the device for recording in `format` (PCM, 8 or 16 bits, 1 or 2
// channels). With CALLBACK_FUNCTION, `callback` is a WAVEINPROC called on the
// device's notification thread: WIM_OPEN, then WIM_DATA for each buffer given
// back, then WIM_CLOSE from waveInClose. The device is woken as it opens
// (started once and waited for until it delivers, three seconds at most), so
// that a sound server's first capture, which comes a second late, is not late
// for the recording.
MMRESULT waveInOpen(HWAVEIN* device, UINT deviceId, const WAVEFORMATEX* format, DWORD_PTR callback,
                    DWORD_PTR instance, DWORD flags);
// Refuses with WAVERR_STILLPLAYING while a buffer is queued. Waits for a
// notification in progress to end, so it must not be called while holding a
// lock that the notification function takes.
MMRESULT waveInClose(HWAVEIN device);

MMRESULT waveInPrepareHeader(HWAVEIN device, WAVEHDR* header, UINT headerSize);
MMRESULT waveInUnprepareHeader(HWAVEIN device, WAVEHDR* header, UINT headerSize);
// Queues a prepared buffer; the device fills it and gives it back with WIM_DATA.
MMRESULT waveInAddBuffer(HWAVEIN device, WAVEHDR* header, UINT headerSize);

// Starts input. Sound the device does not deliver between the start and its
// first sample (a sound server waking up) enters the buffer as silence, so
// the sound stays placed in time; more than 0.3 s of it is trouble. A device
// that ran before and cannot start again (a sound server gone during a
// pause) goes on as one lost while recording.
MMRESULT waveInStart(HWAVEIN device);
// Stops input and gives back the partly filled buffer at once, with
// dwBytesRecorded; empty buffers stay queued. Sound of the time stopped is
// never delivered. Does not wait for the notification.
MMRESULT waveInStop(HWAVEIN device);
// Stops input and gives back every queued buffer. Returns once their
// notifications have run (unless called from the notification itself), so
// the same rule as for waveInClose applies.
MMRESULT waveInReset(HWAVEIN device);

namespace platform::wavein {

// The ALSA device that WAVE_MAPPER opens: $VISTREL_AUDIO_DEVICE or "default".
const char* DefaultDeviceName();

// The last diagnostic line of the wave-in layer or of alsa-lib itself (whose
// own error printing is routed here); also written to standard error when
// VISTREL_AUDIO_TRACE is set.
std::string LastDiagnostic();

// Why the last waveInOpen failed, as the wave-in layer found it: the ALSA
// device and the reason in ALSA's words ("snd_pcm_open on \"hw:7\": No such
// device"); empty when it failed before reaching ALSA.
std::string OpenFailure();

// Overruns of the device's ring buffer since the device was opened (sound
// lost because the reader fell behind); for tests and benchmarks.
unsigned Overruns(HWAVEIN device);

// The first trouble of an open device's sound, if any: why (it stopped
// delivering, never delivered, runs faster than real time...) and at which
// second of the sound delivered. Its time is kept in silence regardless.
bool Trouble(HWAVEIN device, std::string& reason, double& atSeconds);

} // namespace platform::wavein
