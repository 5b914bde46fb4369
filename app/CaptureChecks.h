// What the command line checks before it records or takes a still, so that
// a mistake costs nothing: the output can be written, and the area is one
// that can be captured on this screen. Each returns the refusal's text, or
// nothing when all is well.
#pragma once

#include "platform/Records.h"

#include <optional>
#include <string>

// The file can be created or replaced: its folder exists and takes new
// files, and it is not itself a folder.
std::optional<std::string> CheckOutputFile(const std::string& path);

// The area (two corners) touches a screen of `screenWidth` x `screenHeight`
// and, for a recording, keeps at least 4 x 4 pixels once its size is rounded
// down to multiples of 4 and no more than the compressors take.
std::optional<std::string> CheckArea(const RECT& area, int screenWidth, int screenHeight,
                                     bool recording);
