// Why a conversion failed.
#include "platform/vfw/ConversionError.h"

extern "C" {
#include <libavutil/error.h>
}

#include <cerrno>
#include <cstring>

namespace platform::vfw {

// Builds the results that conversion steps return: the factories pair an AVIERR code with a reason
// in words. Those that take an error report lack of memory under its own code, whichever step met
// it, and pass the error through LibavErrorText for its wording.
std::string LibavErrorText(int error) {
    // A system error in the system's own words, as the rest of the program says them.
    if (error < 0 && error > -4096)
        return std::strerror(-error);
    // Codes beyond the errno range are libav's own tags, such as AVERROR_EOF; -28 would have gone
    // to strerror as 28.
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}

ConversionError ConversionError::Reading(int error) {
    return {error == AVERROR(ENOMEM) ? AVIERR_MEMORY : AVIERR_FILEREAD,
            "the recording could not be read (" + LibavErrorText(error) + ")"};
}

ConversionError ConversionError::Writing(int error) {
    // Only an errno is kept as systemError: -28 gives 28, a libav tag gives 0.
    return {error == AVERROR(ENOMEM) ? AVIERR_MEMORY : AVIERR_FILEWRITE, LibavErrorText(error),
            error < 0 && error > -4096 ? -error : 0};
}

ConversionError ConversionError::Missing(const std::string& name) {
    return {AVIERR_NOCOMPRESSOR, "the encoder " + name + " is not installed"};
}

ConversionError ConversionError::Refused(const std::string& name, int error) {
    return {error == AVERROR(ENOMEM) ? AVIERR_MEMORY : AVIERR_COMPRESSOR,
            "the encoder " + name + " refused to start (" + LibavErrorText(error) + ")"};
}

ConversionError ConversionError::Step(const std::string& what, int error) {
    return {error == AVERROR(ENOMEM) ? AVIERR_MEMORY : AVIERR_INTERNAL,
            what + " failed (" + LibavErrorText(error) + ")"};
}

ConversionError ConversionError::Stopped() {
    return {AVIERR_USERABORT, "the save was stopped"};
}

} // namespace platform::vfw
