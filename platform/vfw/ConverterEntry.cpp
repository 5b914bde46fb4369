// The conversion module's entry point.
#include "platform/vfw/ConverterModule.h"
#include "platform/vfw/MoviePipeline.h"

#include <cstring>

// Turns the plain C request into settings, runs one conversion and writes the reason and errno
// back into the same struct, which must stay valid throughout the call.
extern "C" __attribute__((visibility("default"))) long vistrel_convert_movie(VistrelConversion* c) {
    using namespace platform::vfw;
    ConversionSettings settings;
    settings.kind = MovieKind(c->kind);
    settings.quality = c->quality;
    settings.withSound = c->withSound != 0;
    ConversionProgress progress;
    // The sense flips here: the callback's 0 becomes true, go on.
    if (c->progress)
        progress = [c](int percent) { return c->progress(c->context, percent) == 0; };
    MoviePipeline pipeline(settings, c->refuseEncoder != 0, progress);
    const ConversionError error = pipeline.Convert(c->source, c->target);
    // strncpy leaves no terminator when the reason fills all 511 bytes, so the next line sets it.
    std::strncpy(c->reason, error.reason.c_str(), sizeof c->reason - 1);
    c->reason[sizeof c->reason - 1] = '\0';
    c->systemError = error.systemError;
    return long(error.result);
}
