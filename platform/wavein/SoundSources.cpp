// The sound sources: ALSA's device hints and the sound server's monitor.
#include "platform/wavein/SoundSources.h"

#include "platform/wavein/AlsaCapture.h"
#include "platform/wavein/WaveIn.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

namespace platform::wavein {
namespace {

// The sound server's own name for the monitor of its default output, which
// PulseAudio and PipeWire both know, through ALSA's pulse plugin.
constexpr const char* kDesktopDevice = "pulse:@DEFAULT_MONITOR@";

std::mutex g_mutex;
SoundSource g_selected{kDefaultSource, {}};

std::string Hint(void* hint, const char* id) {
    std::unique_ptr<char, decltype(&free)> value(snd_device_name_get_hint(hint, id), &free);
    return value ? value.get() : "";
}

// "HDA Intel PCH, ALC892 Analog\nDefault Audio Device" -> one line.
std::string OneLine(std::string text) {
    for (char& c : text)
        if (c == '\n')
            c = ' ';
    return text;
}

// Each card's capture devices, by the name that converts any format for us.
void AddAlsaDevices(std::vector<SoundSource>& sources) {
    void** hints = nullptr;
    if (snd_device_name_hint(-1, "pcm", &hints) < 0)
        return;
    for (void** h = hints; *h; ++h) {
        const std::string name = Hint(*h, "NAME");
        const std::string io = Hint(*h, "IOID");
        if (name.rfind("plughw:", 0) != 0 || io == "Output")
            continue;
        std::string description = OneLine(Hint(*h, "DESC"));
        if (description.empty() || FindSoundSource(sources, description))
            description += " (" + name + ")";
        sources.push_back({description, {name}});
    }
    snd_device_name_free_hint(hints);
}

} // namespace

std::vector<SoundSource> ListSoundSources() {
    std::vector<SoundSource> sources{{kDefaultSource, {}}};
    AddAlsaDevices(sources);
    if (AlsaCapture::Answers(kDesktopDevice)) {
        sources.push_back({kDesktopSource, {kDesktopDevice}});
        sources.push_back({kMixedSource, {DefaultDeviceName(), kDesktopDevice}});
    }
    return sources;
}

const SoundSource* FindSoundSource(const std::vector<SoundSource>& sources,
                                   const std::string& name) {
    const auto same = [](const std::string& a, const std::string& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
            return std::tolower(static_cast<unsigned char>(x)) ==
                   std::tolower(static_cast<unsigned char>(y));
        });
    };
    for (const SoundSource& s : sources)
        if (same(s.name, name))
            return &s;
    return nullptr;
}

void SelectSoundSource(const SoundSource& source) {
    std::lock_guard lock(g_mutex);
    g_selected = source;
}

SoundSource SelectedSoundSource() {
    std::lock_guard lock(g_mutex);
    return g_selected;
}

std::vector<std::string> DevicesOf(const SoundSource& source) {
    return source.devices.empty() ? std::vector<std::string>{DefaultDeviceName()} : source.devices;
}

} // namespace platform::wavein
