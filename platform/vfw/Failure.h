// How the AVI services turn system errors and armed faults into results.
#pragma once

#include "platform/Records.h"

#include <string_view>

namespace platform::vfw {

// The result for a failed open(), write or read, by its errno.
HRESULT OpenFailure(int error);
HRESULT WriteFailure(int error);
HRESULT ReadFailure(int error);

// The result a test armed for `call`: the fault "<call>" gives `usual`, the
// fault "<call>:<RESULT>" (for instance "AVIFileOpen:AVIERR_MEMORY") gives
// that result. AVIERR_OK when nothing is armed for the call.
HRESULT InjectedFailure(std::string_view call, HRESULT usual);

} // namespace platform::vfw
