// The audio-format chooser.
#include "platform/wavein/Msacm.h"

#include "platform/Fault.h"
#include "platform/shell/Shell.h"
#include "platform/wavein/AlsaCapture.h"
#include "platform/wavein/SoundSources.h"
#include "platform/wavein/WaveIn.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace platform::wavein {
namespace {

// For 16-bit stereo at 44100 Hz the block is 2 * 16 / 8 = 4 bytes and the byte rate 176400. The
// trailing 0 is cbSize, as plain PCM carries no extra bytes.
WAVEFORMATEX Pcm(DWORD rate, WORD bits, WORD channels) {
    const WORD block = WORD(channels * bits / 8);
    return WAVEFORMATEX{WAVE_FORMAT_PCM, channels, rate, rate * block, block, bits, 0};
}

// A field of pwfxEnum counts only when its flag is set in fdwEnum; with no flags set, or a null
// pwfxEnum, every format passes.
bool Wanted(const ACMFORMATCHOOSE& c, const WAVEFORMATEX& f) {
    const WAVEFORMATEX* e = c.pwfxEnum;
    if (!e)
        return true;
    return (!(c.fdwEnum & ACM_FORMATENUMF_WFORMATTAG) || e->wFormatTag == f.wFormatTag) &&
           (!(c.fdwEnum & ACM_FORMATENUMF_NCHANNELS) || e->nChannels == f.nChannels) &&
           (!(c.fdwEnum & ACM_FORMATENUMF_NSAMPLESPERSEC) ||
            e->nSamplesPerSec == f.nSamplesPerSec) &&
           (!(c.fdwEnum & ACM_FORMATENUMF_WBITSPERSAMPLE) || e->wBitsPerSample == f.wBitsPerSample);
}

// The wanted formats that the device takes, asked of it once; all of them
// when it cannot be reached (opening it to record will then say why).
std::vector<WAVEFORMATEX> Offer(const ACMFORMATCHOOSE& c) {
    std::vector<WAVEFORMATEX> wanted;
    // The nesting sets the order of the list: 8 bits before 16, mono before stereo within each,
    // then the rates as kPcmRates has them.
    for (WORD bits : {WORD(8), WORD(16)})
        for (WORD channels : {WORD(1), WORD(2)})
            for (DWORD rate : kPcmRates)
                if (const WAVEFORMATEX f = Pcm(rate, bits, channels); Wanted(c, f))
                    wanted.push_back(f);
    return AlsaCapture::Accepted(DevicesOf(SelectedSoundSource()).front(), wanted);
}

} // namespace
} // namespace platform::wavein

MMRESULT acmFormatChoose(ACMFORMATCHOOSE* choose) {
    using namespace platform::wavein;
    // The result is copied into pwfx as a whole WAVEFORMATEX, so a smaller buffer is refused
    // before a device is opened or the chooser shown.
    if (!choose || choose->cbStruct < sizeof(ACMFORMATCHOOSE) || !choose->pwfx ||
        choose->cbwfx < sizeof(WAVEFORMATEX))
        return MMSYSERR_INVALPARAM;
    if (platform::fault::Hit("acmFormatChoose"))
        return MMSYSERR_ERROR;
    const std::vector<WAVEFORMATEX> formats = Offer(*choose);
    std::vector<platform::AudioFormatOption> options;
    // Same order and length as `formats`, so that an index into the options also picks the format.
    for (const WAVEFORMATEX& f : formats)
        options.push_back({f.nSamplesPerSec, f.wBitsPerSample, f.nChannels});
    const std::vector<SoundSource> sources = ListSoundSources();
    const std::string selected = SelectedSoundSource().name;
    platform::AudioSources offered;
    for (const SoundSource& s : sources) {
        // Taken before the name is added, when the size is still the index that name will get.
        if (s.name == selected)
            offered.chosen = offered.names.size();
        offered.names.push_back(s.name);
    }
    const auto chosen = platform::CurrentShell().ChooseAudioFormat(
        choose->pszTitle ? choose->pszTitle : "", options, offered);
    // An empty list ends here too, since no index is below 0. Up to this point neither the
    // selected source nor the caller's structure has been changed.
    if (!chosen || *chosen >= formats.size())
        return ACMERR_CANCELED;
    // `offered.chosen` is read again after the shell's call and indexes `sources`, whose order the
    // names follow.
    if (offered.chosen < sources.size())
        SelectSoundSource(sources[offered.chosen]);
    const WAVEFORMATEX& f = formats[*chosen];
    std::memcpy(choose->pwfx, &f, sizeof f);
    std::snprintf(choose->szFormatTag, sizeof choose->szFormatTag, "PCM");
    // Reads like "44100 Hz, 16 Bit, Stereo"; text too long for szFormat is cut, still terminated.
    std::snprintf(choose->szFormat, sizeof choose->szFormat, "%u Hz, %u Bit, %s",
                  unsigned(f.nSamplesPerSec), unsigned(f.wBitsPerSample),
                  f.nChannels == 1 ? "Mono" : "Stereo");
    return MMSYSERR_NOERROR;
}
