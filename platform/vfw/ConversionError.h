// Why a conversion failed: the result the AVI services use for it and a
// reason in words for the person ("No space left on device").
#pragma once

#include "platform/Results.h"

#include <string>

namespace platform::vfw {

struct ConversionError {
    HRESULT result = AVIERR_OK;
    std::string reason;
    int systemError = 0; // errno of a failed write, 0 when none

    bool Failed() const { return result != AVIERR_OK; }

    // Reading the recording failed with a libav* error.
    static ConversionError Reading(int error);
    // Writing the new file failed; the system's words where it gave any.
    static ConversionError Writing(int error);
    // The encoder `name` is not there, or refused its settings.
    static ConversionError Missing(const std::string& name);
    static ConversionError Refused(const std::string& name, int error);
    // Any other step of the pipeline.
    static ConversionError Step(const std::string& what, int error);
    static ConversionError Stopped();
};

// A libav* error code in words.
std::string LibavErrorText(int error);

} // namespace platform::vfw
