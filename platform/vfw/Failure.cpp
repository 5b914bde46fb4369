// How the AVI services turn system errors and armed faults into results.
#include "platform/vfw/Failure.h"

#include "platform/Fault.h"
#include "platform/Results.h"
#include "platform/kernel/Kernel.h"

#include <cerrno>
#include <string>

namespace platform::vfw {
namespace {

// Chooses the AVI result for a failed open, write or read from its errno, and lets armed faults
// stand in for real failures. Both paths leave an errno through SetLastFileErrno, so a caller
// finds the system's reason beside the result.
struct NamedResult {
    const char* name;
    HRESULT result;
};

// Each name is the part after the colon in a fault's name; a result not listed cannot be armed
// that way.
constexpr NamedResult kResults[] = {
    {"AVIERR_UNSUPPORTED", AVIERR_UNSUPPORTED},
    {"AVIERR_BADFORMAT", AVIERR_BADFORMAT},
    {"AVIERR_MEMORY", AVIERR_MEMORY},
    {"AVIERR_INTERNAL", AVIERR_INTERNAL},
    {"AVIERR_BADPARAM", AVIERR_BADPARAM},
    {"AVIERR_FILEREAD", AVIERR_FILEREAD},
    {"AVIERR_FILEWRITE", AVIERR_FILEWRITE},
    {"AVIERR_FILEOPEN", AVIERR_FILEOPEN},
    {"AVIERR_COMPRESSOR", AVIERR_COMPRESSOR},
    {"AVIERR_NOCOMPRESSOR", AVIERR_NOCOMPRESSOR},
    {"AVIERR_READONLY", AVIERR_READONLY},
    {"AVIERR_ERROR", AVIERR_ERROR},
    {"REGDB_E_CLASSNOTREG", REGDB_E_CLASSNOTREG},
};

} // namespace

HRESULT OpenFailure(int error) {
    SetLastFileErrno(error);
    switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
        return AVIERR_READONLY;
    case ENOMEM:
        return AVIERR_MEMORY;
    // Creating a file can itself run out of space or quota, which is reported as a failed write
    // rather than a failed open.
    case ENOSPC:
    case EDQUOT:
        return AVIERR_FILEWRITE;
    default:
        return AVIERR_FILEOPEN;
    }
}

HRESULT WriteFailure(int error) {
    SetLastFileErrno(error);
    switch (error) {
    case ENOMEM:
        return AVIERR_MEMORY;
    case EROFS:
    case EPERM:
    case EACCES:
        return AVIERR_READONLY;
    default:
        return AVIERR_FILEWRITE;
    }
}

HRESULT ReadFailure(int error) {
    SetLastFileErrno(error);
    return error == ENOMEM ? AVIERR_MEMORY : AVIERR_FILEREAD;
}

HRESULT InjectedFailure(std::string_view call, HRESULT usual) {
    // The bare call name is asked first, so it wins over a fault that names a result.
    if (fault::Hit(call)) {
        SetLastFileErrno(EIO); // an injected fault reads as a failing disk
        return usual;
    }
    std::string name(call);
    name += ':';
    // The length with the colon, 12 for "AVIFileOpen:"; cutting back to it removes the result
    // tried before.
    const std::size_t prefix = name.size();
    for (const NamedResult& r : kResults) {
        name.resize(prefix);
        name += r.name;
        if (fault::Hit(name)) {
            SetLastFileErrno(EIO);
            return r.result;
        }
    }
    return AVIERR_OK;
}

} // namespace platform::vfw
