// Writes a new file of another kind from a complete AVI recording, with
// libavformat, libavcodec, libavfilter and libswresample:
//
//   MP4       H.264 in 4:2:0 (what browsers play) and AAC, its index at the
//             front; a recording already in 4:2:0 H.264 is copied, any
//             other encoded at a quality that follows the recording's.
//   WebM      VP9 and Opus (the sound resampled to 48 kHz).
//   Matroska  every stream copied as recorded: lossless, and the fastest.
//   GIF       a palette made for the clip (a first reading), then every
//             picture at the recording's times; no sound.
//
// The picture's times (repeats included) and the sound's length agree in
// the new file as they do in the recording. The file is written beside the
// target, synced and renamed (see MovieOutput); a failure or a stop leaves
// nothing of it. Progress in percent on the calling thread; the recording
// is only read.
//
// The work is done by a module of its own (vistrel-convert.so), loaded at
// the first conversion: libavformat and libavfilter bring some sixty
// libraries that neither the program's start nor a recording should pay for.
//
// Faults for tests (platform/Fault.h): "MovieEncoder" makes the encoders
// refuse to start, as one does with settings it cannot take.
#pragma once

#include "platform/vfw/ConversionError.h"
#include "platform/vfw/MovieKind.h"

#include <functional>
#include <string>

namespace platform::vfw {

struct ConversionSettings {
    MovieKind kind = MovieKind::Matroska;
    int quality = -1;      // 0..10000 as the compressors take it; -1: the default
    bool withSound = true; // the recording's sound, where it has any and the kind takes it
};

// The percentage done, 0 to 100; false stops the conversion.
using ConversionProgress = std::function<bool(int percent)>;

class MovieConverter {
public:
    MovieConverter(ConversionSettings settings, ConversionProgress progress);
    ConversionError Convert(const std::string& source, const std::string& target);

private:
    ConversionSettings m_settings;
    ConversionProgress m_progress;
};

} // namespace platform::vfw
