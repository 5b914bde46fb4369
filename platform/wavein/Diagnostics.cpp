// Diagnostics of the wave-in layer.
#include "platform/wavein/Diagnostics.h"

#include "platform/wavein/WaveIn.h"

#include <alsa/asoundlib.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace platform::wavein {
namespace {

// Guards g_last and g_count, which change together.
std::mutex g_mutex;
std::string g_last;
unsigned g_count = 0;

// alsa-lib's error printer, given printf arguments.
void AlsaErrorHandler(const char* file, int line, const char* function, int err, const char* fmt,
                      ...) {
    // A longer message is cut to 511 characters and its terminator.
    char text[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    char where[256];
    std::snprintf(where, sizeof where, "alsa-lib %s:%d %s: ", file ? file : "?", line,
                  function ? function : "?");
    std::string message = std::string(where) + text;
    // A zero err means there is no error code to explain, so the message stays as it is.
    if (err)
        message += std::string(" (") + snd_strerror(err) + ")";
    Diagnose(message);
}

} // namespace

void Diagnose(const std::string& line) {
    {
        std::lock_guard lock(g_mutex);
        g_last = line;
        ++g_count;
    }
    // Called after the lock is released, so that slow printing does not hold up other threads
    // recording or reading diagnostics.
    Trace(line);
}

void Trace(const std::string& line) {
    // Looked up on each call; being set is enough, even to an empty value.
    if (std::getenv("VISTREL_AUDIO_TRACE"))
        std::fprintf(stderr, "vistrel: wave-in: %s\n", line.c_str());
}

void RouteAlsaErrors() {
    static std::once_flag once;
    // Openings run in threads of their own and each calls this, so call_once keeps the
    // installation to a single one.
    std::call_once(once, [] { snd_lib_error_set_handler(&AlsaErrorHandler); });
}

std::string LastDiagnostic() {
    std::lock_guard lock(g_mutex);
    return g_last;
}

unsigned DiagnosticCount() {
    std::lock_guard lock(g_mutex);
    return g_count;
}

} // namespace platform::wavein
