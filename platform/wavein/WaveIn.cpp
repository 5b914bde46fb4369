// The wave-in calls: handles, argument checks and fault injection in front
// of the open devices.
#include "platform/wavein/WaveIn.h"

#include "platform/Fault.h"
#include "platform/wavein/Diagnostics.h"
#include "platform/wavein/SoundSources.h"
#include "platform/wavein/WaveInDevice.h"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

namespace platform::wavein {
namespace {

// Guards the three variables below. It is released before a device method runs, because Close and
// Reset wait for notifications, and a notification function may itself make wave-in calls that
// need this lock.
std::mutex g_mutex;
std::map<HWAVEIN, std::shared_ptr<WaveInDevice>> g_devices;
std::uintptr_t g_nextHandle = 1;
std::string g_openFailure;

// Returns a shared reference rather than a raw pointer, so a device in use here outlives a
// waveInClose on another thread that erases its entry.
std::shared_ptr<WaveInDevice> Find(HWAVEIN handle) {
    std::lock_guard lock(g_mutex);
    auto it = g_devices.find(handle);
    return it == g_devices.end() ? nullptr : it->second;
}

// A result armed by a test as "<call>=<result>", e.g. "waveInOpen=4".
MMRESULT Injected(const char* call) {
    static constexpr MMRESULT kResults[] = {
        MMSYSERR_ERROR,       MMSYSERR_BADDEVICEID, MMSYSERR_NOTENABLED, MMSYSERR_ALLOCATED,
        MMSYSERR_INVALHANDLE, MMSYSERR_NODRIVER,    MMSYSERR_NOMEM,      MMSYSERR_NOTSUPPORTED,
        WAVERR_BADFORMAT,     WAVERR_STILLPLAYING,  WAVERR_UNPREPARED,   WAVERR_SYNC};
    if (fault::Hit(call))
        return MMSYSERR_ERROR;
    // The armed name holds the result as text, so each candidate is spelled out and tried; a
    // number outside the table is never matched.
    for (MMRESULT r : kResults) {
        if (fault::Hit(std::string(call) + "=" + std::to_string(r)))
            return r;
    }
    return MMSYSERR_NOERROR;
}

bool HeaderOk(const WAVEHDR* header, UINT size) {
    return header && size >= sizeof(WAVEHDR) && header->lpData;
}

// The injected result comes before the lookup, so an armed fault is reported even for an unknown
// handle and leaves the device untouched.
template <typename Call> MMRESULT OnDevice(const char* name, HWAVEIN handle, Call call) {
    if (const MMRESULT injected = Injected(name))
        return injected;
    const auto device = Find(handle);
    return device ? call(*device) : MMSYSERR_INVALHANDLE;
}

} // namespace

// A variable that is set but empty counts as unset.
const char* DefaultDeviceName() {
    const char* name = std::getenv("VISTREL_AUDIO_DEVICE");
    return name && *name ? name : "default";
}

std::string OpenFailure() {
    std::lock_guard lock(g_mutex);
    return g_openFailure;
}

unsigned Overruns(HWAVEIN handle) {
    const auto device = Find(handle);
    return device ? device->Overruns() : 0;
}

// An unknown handle leaves both outputs as they were; an open device overwrites them even when it
// returns false.
bool Trouble(HWAVEIN handle, std::string& reason, double& atSeconds) {
    const auto device = Find(handle);
    return device && device->Trouble(reason, atSeconds);
}

} // namespace platform::wavein

using namespace platform::wavein;

MMRESULT waveInOpen(HWAVEIN* handle, UINT deviceId, const WAVEFORMATEX* format, DWORD_PTR callback,
                    DWORD_PTR instance, DWORD flags) {

    if (!handle || !format)
        return MMSYSERR_INVALPARAM;
    *handle = nullptr;
    // Only the bits under the mask choose the callback kind: 0x30008 passes as CALLBACK_FUNCTION,
    // 0x10000 is refused.
    if ((flags & 0x70000) != CALLBACK_FUNCTION && (flags & 0x70000) != CALLBACK_NULL)
        return MMSYSERR_INVALFLAG;
    if (deviceId != WAVE_MAPPER && deviceId != 0)
        return MMSYSERR_BADDEVICEID;
    HWAVEIN self;
    {
        std::lock_guard lock(g_mutex);
        // A handle is a running number, not an address, so it must not be dereferenced. Counting
        // from 1 keeps it non-null, and a closed handle is not handed out again, so a stale one
        // finds no device.
        self = reinterpret_cast<HWAVEIN>(g_nextHandle++);
        g_openFailure.clear();
    }
    if (const MMRESULT injected = Injected("waveInOpen"))
        return injected;
    const auto proc =
        (flags & 0x70000) == CALLBACK_FUNCTION ? reinterpret_cast<WAVEINPROC>(callback) : nullptr;
    auto device = std::make_shared<WaveInDevice>(self, proc, instance);
    // Taken before opening, so that an unchanged count afterwards shows the last line to be an
    // older one, not this failure's reason.
    const unsigned diagnosed = DiagnosticCount();
    if (const MMRESULT result = device->Open(DevicesOf(SelectedSoundSource()), *format)) {
        // The device's failure is the last line the opening left.
        const std::string why = DiagnosticCount() != diagnosed ? LastDiagnostic() : "";
        std::lock_guard lock(g_mutex);
        g_openFailure = why;
        return result;
    }
    {
        std::lock_guard lock(g_mutex);
        g_devices.emplace(self, device);
    }
    *handle = self;
    return MMSYSERR_NOERROR;
}

MMRESULT waveInClose(HWAVEIN handle) {

    const MMRESULT result =
        OnDevice("waveInClose", handle, [](WaveInDevice& d) { return d.Close(); });
    // A refused close, such as WAVERR_STILLPLAYING, keeps the entry, so the caller can reset the
    // device and close the same handle again.
    if (result == MMSYSERR_NOERROR) {
        std::lock_guard lock(g_mutex);
        g_devices.erase(handle);
    }
    return result;
}

MMRESULT waveInPrepareHeader(HWAVEIN handle, WAVEHDR* header, UINT size) {
    if (!HeaderOk(header, size))
        return MMSYSERR_INVALPARAM;
    return OnDevice("waveInPrepareHeader", handle,
                    [&](WaveInDevice& d) { return d.Prepare(header); });
}

MMRESULT waveInUnprepareHeader(HWAVEIN handle, WAVEHDR* header, UINT size) {
    if (!HeaderOk(header, size))
        return MMSYSERR_INVALPARAM;
    return OnDevice("waveInUnprepareHeader", handle,
                    [&](WaveInDevice& d) { return d.Unprepare(header); });
}

// The device queues the pointer itself, so header and memory must stay valid until given back. A
// buffer smaller than one frame is refused: 3 bytes for 16-bit stereo, whose frame takes 4.
MMRESULT waveInAddBuffer(HWAVEIN handle, WAVEHDR* header, UINT size) {
    if (!HeaderOk(header, size))
        return MMSYSERR_INVALPARAM;
    return OnDevice("waveInAddBuffer", handle, [&](WaveInDevice& d) { return d.Add(header); });
}

MMRESULT waveInStart(HWAVEIN handle) {
    return OnDevice("waveInStart", handle, [](WaveInDevice& d) { return d.Start(); });
}

// Succeeds without effect when input is not running.
MMRESULT waveInStop(HWAVEIN handle) {
    return OnDevice("waveInStop", handle, [](WaveInDevice& d) { return d.Stop(); });
}

MMRESULT waveInReset(HWAVEIN handle) {
    return OnDevice("waveInReset", handle, [](WaveInDevice& d) { return d.Reset(); });
}
