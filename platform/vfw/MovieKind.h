// The kinds of file a recording can be saved as, told by the name's
// extension: the AVI as recorded, or a file converted from it for sharing
// (MP4, WebM), for keeping losslessly (Matroska) or as a short clip (GIF).
#pragma once

#include <optional>
#include <span>
#include <string>

namespace platform::vfw {

enum class MovieKind { Avi, Mp4, WebM, Matroska, Gif };

struct MovieKindInfo {
    MovieKind kind;
    const char* extension; // without the dot, lower case
    const char* name;      // "MP4 video"
    bool hasSound;
};

// In the save dialog's order, AVI first.
std::span<const MovieKindInfo> AllMovieKinds();
const MovieKindInfo& InfoOf(MovieKind kind);

// The kind the last path element's extension names, in any letter case;
// nothing when it has no extension or one of no kind here.
std::optional<MovieKind> MovieKindOf(const std::string& path);

// "AVI movie|*.avi|MP4 video|*.mp4|...||": the save dialog's filter text.
std::string MovieKindFilter();

// ".avi, .mp4, .webm, .mkv, .gif": for a message.
std::string MovieKindExtensions();

} // namespace platform::vfw
