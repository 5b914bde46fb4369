// The compressor chooser: the compressors that accept the input format,
// offered through the shell; the choice is kept in a COMPVARS.
#include "platform/vfw/Vfw.h"

#include "platform/shell/Shell.h"
#include "platform/vfw/Compressor.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

// The open compressor a COMPVARS holds until ICCompressorFree.
struct HIC__ {
    const platform::vfw::Codec* codec;
};

using namespace platform::vfw;

namespace {

std::vector<const Codec*> Accepting(const BITMAPINFOHEADER* input) {
    std::vector<const Codec*> codecs;
    for (const Codec& codec : AllCompressors())
        if (!input || Accepts(codec, *input))
            codecs.push_back(&codec);
    return codecs;
}

// Where the chooser starts: the previous choice when the record holds one,
// else the initial compressor.
std::size_t StartIndex(const std::vector<const Codec*>& codecs, const COMPVARS& vars) {
    const FOURCC wanted = vars.dwFlags & ICMF_COMPVARS_VALID && vars.fccHandler
                              ? vars.fccHandler
                              : InitialCompressor();
    for (std::size_t i = 0; i < codecs.size(); ++i)
        if (codecs[i]->identity == wanted)
            return i;
    return 0;
}

// The recording takes about 15 frames a second (a 67 ms timer).
constexpr double kRecordingRate = 14.8;

// The description, and where the compressor cannot keep the recording's
// rate on a picture of this size that changes all over, what it reaches.
std::string Described(const Codec& codec, const BITMAPINFOHEADER* input) {
    if (!input)
        return codec.description;
    const double rate = ChangingPictureRate(codec, *input);
    if (rate >= kRecordingRate)
        return codec.description;
    char note[96];
    if (rate < 1)
        std::snprintf(note, sizeof note,
                      " - too slow for a changing picture of this size (under 1 fps)");
    else
        std::snprintf(note, sizeof note,
                      " - too slow for a changing picture of this size (about %.0f fps)", rate);
    return codec.description + std::string(note);
}

BITMAPINFO* HeaderCopy(const BITMAPINFOHEADER& header) {
    auto* info = new (std::nothrow) BITMAPINFO{};
    if (info)
        info->bmiHeader = header;
    return info;
}

BITMAPINFOHEADER OutputHeader(const Codec& codec, const BITMAPINFOHEADER* input) {
    BITMAPINFOHEADER out = input ? *input : BITMAPINFOHEADER{};
    out.biSize = sizeof out;
    out.biCompression = codec.encoder ? codec.fourcc : BI_RGB;
    return out;
}

} // namespace

BOOL ICCompressorChoose(HWND, UINT, LPVOID input, LPVOID, COMPVARS* vars, LPSTR title) {
    if (!vars)
        return FALSE;
    const auto* header = static_cast<const BITMAPINFOHEADER*>(input);
    const std::vector<const Codec*> codecs = Accepting(header);
    if (codecs.empty())
        return FALSE;
    std::vector<platform::CompressorOption> options;
    for (const Codec* codec : codecs)
        options.push_back({codec->name, Described(*codec, header),
                           codec->quality != QualityScale::None, codec->defaultQuality});
    const auto choice = platform::CurrentShell().ChooseCompressor(title ? title : "", options,
                                                                  StartIndex(codecs, *vars));
    if (!choice || choice->index >= codecs.size())
        return FALSE;
    const Codec& codec = *codecs[choice->index];
    ICCompressorFree(vars); // a record filled before
    HIC hic = new (std::nothrow) HIC__{&codec};
    BITMAPINFO* in = header ? HeaderCopy(*header) : nullptr;
    BITMAPINFO* out = HeaderCopy(OutputHeader(codec, header));
    if (!hic || (header && !in) || !out) {
        delete hic, delete in, delete out;
        return FALSE;
    }
    vars->dwFlags = ICMF_COMPVARS_VALID;
    vars->hic = hic;
    vars->fccType = ICTYPE_VIDEO;
    vars->fccHandler = codec.identity;
    vars->lpbiIn = in;
    vars->lpbiOut = out;
    vars->lpBitsOut = vars->lpBitsPrev = vars->lpState = nullptr;
    vars->lFrame = vars->lKey = vars->lDataRate = vars->lKeyCount = vars->cbState = 0;
    vars->lQ = codec.quality == QualityScale::None
                   ? ICQUALITY_DEFAULT
                   : std::clamp(choice->quality, 0, int(ICQUALITY_HIGH));
    return TRUE;
}

LRESULT ICCompressQuery(HIC hic, LPVOID input, LPVOID) {
    if (!hic || !input)
        return ICERR_BADPARAM;
    return Accepts(*hic->codec, *static_cast<const BITMAPINFOHEADER*>(input)) ? ICERR_OK
                                                                              : ICERR_BADFORMAT;
}

// Frees only what the chooser put there: a record it never filled (its
// valid flag clear) is left alone.
void ICCompressorFree(COMPVARS* vars) {
    if (!vars || !(vars->dwFlags & ICMF_COMPVARS_VALID))
        return;
    delete vars->hic;
    delete vars->lpbiIn;
    delete vars->lpbiOut;
    vars->hic = nullptr;
    vars->lpbiIn = vars->lpbiOut = nullptr;
    vars->dwFlags &= ~ICMF_COMPVARS_VALID;
}

namespace platform::vfw {

CompressorList Compressors() {
    CompressorList list;
    for (const Codec& codec : AllCompressors()) {
        if (codec.identity == InitialCompressor())
            list.initial = list.names.size();
        list.names.push_back(codec.name);
        list.descriptions.push_back(codec.description);
    }
    return list;
}

} // namespace platform::vfw
