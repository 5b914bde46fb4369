// The audio compression manager's format chooser: the PCM formats the
// default capture device accepts, offered through the shell.
#pragma once

#include "platform/Records.h"
#include "platform/Results.h"

constexpr DWORD ACM_FORMATENUMF_WFORMATTAG = 0x00010000;
constexpr DWORD ACM_FORMATENUMF_NCHANNELS = 0x00020000;
constexpr DWORD ACM_FORMATENUMF_NSAMPLESPERSEC = 0x00040000;
constexpr DWORD ACM_FORMATENUMF_WBITSPERSAMPLE = 0x00080000;

constexpr int ACMFORMATTAGDETAILS_FORMATTAG_CHARS = 48;
constexpr int ACMFORMATDETAILS_FORMAT_CHARS = 128;

// Holds pointers, so its size is this build's own (cbStruct = sizeof).
struct ACMFORMATCHOOSE {
    DWORD cbStruct;
    DWORD fdwStyle;
    HWND hwndOwner;
    WAVEFORMATEX* pwfx; // receives the choice
    DWORD cbwfx;
    LPCSTR pszTitle;
    char szFormatTag[ACMFORMATTAGDETAILS_FORMATTAG_CHARS];
    char szFormat[ACMFORMATDETAILS_FORMAT_CHARS];
    LPSTR pszName;
    DWORD cchName;
    DWORD fdwEnum; // which fields of pwfxEnum restrict the offer
    WAVEFORMATEX* pwfxEnum;
    HANDLE hInstance;
    LPCSTR pszTemplateName;
    DWORD_PTR lCustData;
    void* pfnHook;
};

namespace platform::wavein {
// The sample rates offered, from the lowest.
inline constexpr DWORD kPcmRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000};
} // namespace platform::wavein

// Offers the PCM formats (rates 8000 to 48000 Hz, mono and stereo, 8 and 16
// bits, narrowed by fdwEnum/pwfxEnum) that the default capture device takes,
// all of them when the device cannot be asked. MMSYSERR_NOERROR with the
// choice in pwfx, ACMERR_CANCELED, or MMSYSERR_INVALPARAM for a bad record.
MMRESULT acmFormatChoose(ACMFORMATCHOOSE* choose);
