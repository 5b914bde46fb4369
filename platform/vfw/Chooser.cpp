// The compressor chooser: the compressors that accept the input format,
// offered through the shell; the choice is kept in a COMPVARS.
#include "platform/vfw/Vfw.h"

#include "platform/shell/Shell.h"
#include "platform/vfw/Compressor.h"

#include <algorithm>
#include <cstring>
#include <new>

// The open compressor a COMPVARS holds until ICCompressorFree.
struct HIC__ {
    const platform::vfw::CompressorSpec* spec;
};

using namespace platform::vfw;

namespace {

std::vector<const CompressorSpec*> Accepting(const BITMAPINFOHEADER* input) {
    std::vector<const CompressorSpec*> specs;
    for (const CompressorSpec& spec : AllCompressors())
        if (!input || Accepts(spec, *input))
            specs.push_back(&spec);
    return specs;
}

// Where the chooser starts: the previous choice when the record holds one,
// else the initial compressor.
std::size_t StartIndex(const std::vector<const CompressorSpec*>& specs, const COMPVARS& vars) {
    const FOURCC wanted = vars.dwFlags & ICMF_COMPVARS_VALID && vars.fccHandler
                              ? vars.fccHandler
                              : InitialCompressor();
    for (std::size_t i = 0; i < specs.size(); ++i)
        if (specs[i]->identity == wanted)
            return i;
    return 0;
}

BITMAPINFO* HeaderCopy(const BITMAPINFOHEADER& header) {
    auto* info = new (std::nothrow) BITMAPINFO{};
    if (info)
        info->bmiHeader = header;
    return info;
}

BITMAPINFOHEADER OutputHeader(const CompressorSpec& spec, const BITMAPINFOHEADER* input) {
    BITMAPINFOHEADER out = input ? *input : BITMAPINFOHEADER{};
    out.biSize = sizeof out;
    out.biCompression = spec.encoder ? spec.fourcc : BI_RGB;
    return out;
}

} // namespace

BOOL ICCompressorChoose(HWND, UINT, LPVOID input, LPVOID, COMPVARS* vars, LPSTR title) {
    if (!vars)
        return FALSE;
    const auto* header = static_cast<const BITMAPINFOHEADER*>(input);
    const std::vector<const CompressorSpec*> specs = Accepting(header);
    if (specs.empty())
        return FALSE;
    std::vector<platform::CompressorOption> options;
    for (const CompressorSpec* spec : specs)
        options.push_back({spec->name, spec->description, spec->quality != QualityScale::None,
                           spec->defaultQuality});
    const auto choice = platform::CurrentShell().ChooseCompressor(title ? title : "", options,
                                                                  StartIndex(specs, *vars));
    if (!choice || choice->index >= specs.size())
        return FALSE;
    const CompressorSpec& spec = *specs[choice->index];
    ICCompressorFree(vars); // a record filled before
    HIC hic = new (std::nothrow) HIC__{&spec};
    BITMAPINFO* in = header ? HeaderCopy(*header) : nullptr;
    BITMAPINFO* out = HeaderCopy(OutputHeader(spec, header));
    if (!hic || (header && !in) || !out) {
        delete hic, delete in, delete out;
        return FALSE;
    }
    vars->dwFlags = ICMF_COMPVARS_VALID;
    vars->hic = hic;
    vars->fccType = ICTYPE_VIDEO;
    vars->fccHandler = spec.identity;
    vars->lpbiIn = in;
    vars->lpbiOut = out;
    vars->lpBitsOut = vars->lpBitsPrev = vars->lpState = nullptr;
    vars->lFrame = vars->lKey = vars->lDataRate = vars->lKeyCount = vars->cbState = 0;
    vars->lQ = spec.quality == QualityScale::None
                   ? ICQUALITY_DEFAULT
                   : std::clamp(choice->quality, 0, int(ICQUALITY_HIGH));
    return TRUE;
}

LRESULT ICCompressQuery(HIC hic, LPVOID input, LPVOID) {
    if (!hic || !input)
        return ICERR_BADPARAM;
    return Accepts(*hic->spec, *static_cast<const BITMAPINFOHEADER*>(input)) ? ICERR_OK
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
    for (const CompressorSpec& spec : AllCompressors()) {
        if (spec.identity == InitialCompressor())
            list.initial = list.names.size();
        list.names.push_back(spec.name);
        list.descriptions.push_back(spec.description);
    }
    return list;
}

} // namespace platform::vfw
