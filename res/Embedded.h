// The picture files' bytes, compiled in from a source that the build
// generates from res/ (res/Embed.cmake).
#pragma once

#include <span>

namespace embedded {

std::span<const unsigned char> SplashBmp();
std::span<const unsigned char> ToolbarBmp();
std::span<const unsigned char> VistrelIco();

} // namespace embedded
