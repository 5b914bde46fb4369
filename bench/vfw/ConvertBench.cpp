// Converts one AVI recording into the kind its target's extension names,
// as the save does, and prints nothing but a failure: the script
// bench/vfw/convert_vs_ffmpeg.sh times it against cp and ffmpeg.
//
//   vfw_convert_bench SOURCE.avi TARGET.{mp4,webm,mkv,gif} [QUALITY]
#include "platform/vfw/MovieConverter.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: vfw_convert_bench SOURCE.avi TARGET [QUALITY]\n");
        return 2;
    }
    const auto kind = platform::vfw::MovieKindOf(argv[2]);
    if (!kind) {
        std::fprintf(stderr, "no kind of file: %s\n", argv[2]);
        return 2;
    }
    const int quality = argc > 3 ? std::atoi(argv[3]) : -1;
    platform::vfw::MovieConverter converter({*kind, quality, true}, nullptr);
    const platform::vfw::ConversionError error = converter.Convert(argv[1], argv[2]);
    if (error.Failed())
        std::fprintf(stderr, "%s\n", error.reason.c_str());
    return error.Failed() ? 1 : 0;
}
