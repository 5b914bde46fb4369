// Where recorded sound comes from: the default capture device, each ALSA
// capture device by its description, and, where a PulseAudio or PipeWire
// server runs, the desktop's own sound (the monitor of its default output),
// alone or mixed with the microphone. waveInOpen records the selected one.
#pragma once

#include <string>
#include <vector>

namespace platform::wavein {

struct SoundSource {
    std::string name; // as the chooser shows it and --audio-source takes it
    // The ALSA devices: none for the default device, two for a mix.
    std::vector<std::string> devices;
};

constexpr const char* kDefaultSource = "Default device";
constexpr const char* kDesktopSource = "Desktop sound";
constexpr const char* kMixedSource = "Microphone and desktop sound";

// The sources there are now, the default device first.
std::vector<SoundSource> ListSoundSources();
// The source of that name in `sources`, in any letter case; null when there
// is none.
const SoundSource* FindSoundSource(const std::vector<SoundSource>& sources,
                                   const std::string& name);

// The source that waveInOpen records from; the default device until another
// is selected.
void SelectSoundSource(const SoundSource& source);
SoundSource SelectedSoundSource();
// The ALSA devices to open for `source` (the default device's name for it).
std::vector<std::string> DevicesOf(const SoundSource& source);

} // namespace platform::wavein
