// One line per failure of the wave-in layer, with the failing call and its
// reason; alsa-lib's own error printing is routed here too.
#pragma once

#include <string>

namespace platform::wavein {

// Records `line` as the last diagnostic (and prints it when tracing).
void Diagnose(const std::string& line);

// Prints `line` when tracing, without making it the last diagnostic: an
// account of a run, not a failure.
void Trace(const std::string& line);

// Routes alsa-lib's error printing into Diagnose; idempotent.
void RouteAlsaErrors();

// How many diagnostics there were so far: a caller sees whether a call of
// its own left one.
unsigned DiagnosticCount();

} // namespace platform::wavein
