// The one entry point of the conversion module (vistrel-convert.so), in
// plain C so that the program finds it with dlsym: what the module needs,
// and what it gives back, in plain values.
#pragma once

#include <cstddef>

extern "C" {

// The percentage done; non-zero stops the conversion.
typedef int (*VistrelConvertProgress)(void* context, int percent);

struct VistrelConversion {
    const char* source;
    const char* target;
    int kind; // a platform::vfw::MovieKind
    int quality;
    int withSound;
    int refuseEncoder;
    VistrelConvertProgress progress;
    void* context;
    // Filled in: the reason and the system's errno of a failure.
    char reason[512];
    int systemError;
};

// An HRESULT of the AVI services: 0 when the target was written.
typedef long (*VistrelConvertMovie)(VistrelConversion* conversion);
long vistrel_convert_movie(VistrelConversion* conversion);
}

// Where the module is looked for, besides beside the program.
constexpr const char* kConverterModuleName = "vistrel-convert.so";
