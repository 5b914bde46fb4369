// Writes a new file of another kind from a complete AVI recording, through
// the conversion module.
#include "platform/vfw/MovieConverter.h"

#include "platform/Fault.h"
#include "platform/kernel/Kernel.h"
#include "platform/vfw/ConverterModule.h"

#include <dlfcn.h>
#include <mutex>
#include <unistd.h>

namespace platform::vfw {
namespace {

// The folder of the running program.
std::string ProgramFolder() {
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return ".";
    const std::string exe(path, std::size_t(n));
    return exe.substr(0, exe.find_last_of('/'));
}

// Loaded once, kept for the life of the process: beside the program (as
// built), in the library folder beside the program's (as installed), or
// where the build put it (tests and benchmarks, built elsewhere).
VistrelConvertMovie Module(std::string& error) {
    static std::once_flag once;
    static VistrelConvertMovie entry = nullptr;
    static std::string why;
    std::call_once(once, [] {
        const std::string folder = ProgramFolder();
        for (const std::string& path :
             {folder + "/" + kConverterModuleName, folder + "/" + VISTREL_CONVERT_INSTALLED,
              std::string(VISTREL_CONVERT_BUILT)}) {
            if (void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
                entry =
                    reinterpret_cast<VistrelConvertMovie>(::dlsym(module, "vistrel_convert_movie"));
                if (entry)
                    return;
            }
            const char* text = ::dlerror();
            why = text ? text : path + " has no entry point";
        }
    });
    error = why;
    return entry;
}

int ReportProgress(void* context, int percent) {
    const auto& progress = *static_cast<const ConversionProgress*>(context);
    return progress && !progress(percent);
}

} // namespace

MovieConverter::MovieConverter(ConversionSettings settings, ConversionProgress progress)
    : m_settings(settings), m_progress(std::move(progress)) {}

ConversionError MovieConverter::Convert(const std::string& source, const std::string& target) {
    std::string missing;
    const VistrelConvertMovie convert = Module(missing);
    if (!convert)
        return {AVIERR_NOCOMPRESSOR, "the conversion module is not installed (" + missing + ")"};
    VistrelConversion c{};
    c.source = source.c_str();
    c.target = target.c_str();
    c.kind = int(m_settings.kind);
    c.quality = m_settings.quality;
    c.withSound = m_settings.withSound;
    c.refuseEncoder = fault::Hit("MovieEncoder");
    c.progress = ReportProgress;
    c.context = &m_progress;
    const HRESULT result = HRESULT(convert(&c));
    if (c.systemError)
        SetLastFileErrno(c.systemError);
    return {result, c.reason, c.systemError};
}

} // namespace platform::vfw
