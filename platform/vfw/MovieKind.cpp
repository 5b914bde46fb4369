// The kinds of file a recording can be saved as.
#include "platform/vfw/MovieKind.h"

#include <algorithm>
#include <cctype>

namespace platform::vfw {
namespace {

// One table answers every question about the kinds: lookup by kind or by extension, the dialog's
// filter and the list for messages all walk it in this order. A new kind therefore needs a row
// here, with its extension in lower case.
const MovieKindInfo kKinds[] = {
    {MovieKind::Avi, "avi", "AVI movie", true},
    {MovieKind::Mp4, "mp4", "MP4 video", true},
    {MovieKind::WebM, "webm", "WebM video", true},
    {MovieKind::Matroska, "mkv", "Matroska video", true},
    {MovieKind::Gif, "gif", "GIF animation", false},
};

} // namespace

std::span<const MovieKindInfo> AllMovieKinds() {
    return kKinds;
}

const MovieKindInfo& InfoOf(MovieKind kind) {
    for (const MovieKindInfo& info : kKinds)
        if (info.kind == kind)
            return info;
    // A kind without a row is answered with the AVI row.
    return kKinds[0];
}

std::optional<MovieKind> MovieKindOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder: "/a.b/clip" has its dot at 2 and its slash
    // at 4, so no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return std::nullopt;
    std::string extension = path.substr(dot + 1);
    // Through unsigned char, since tolower is undefined for negative values.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    for (const MovieKindInfo& info : kKinds)
        if (extension == info.extension)
            return info.kind;
    return std::nullopt;
}

std::string MovieKindFilter() {
    std::string filter;
    // A kind without sound says so where it is chosen, before the save.
    for (const MovieKindInfo& info : kKinds)
        filter += std::string(info.name) + (info.hasSound ? "" : " (no sound)") + "|*." +
                  info.extension + "|";
    // Each row already ends in one bar; this one makes the closing pair.
    return filter + "|";
}

std::string MovieKindExtensions() {
    std::string list;
    for (const MovieKindInfo& info : kKinds)
        list += (list.empty() ? "." : ", .") + std::string(info.extension);
    return list;
}

} // namespace platform::vfw
