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

// Standard output can take a picture: it is not a terminal, which would
// show the PNG's bytes as garbage.
std::optional<std::string> CheckStandardOutput();

// The area (left, top, right, bottom; right and bottom exclusive) has its
// edges the right way round and shows part of a screen of `screenWidth` x
// `screenHeight`; for a recording, it keeps at least 4 x 4 pixels once its
// size is rounded down to multiples of 4, no more than the compressors
// take, and at least half of it lies on the screen.
std::optional<std::string> CheckArea(const RECT& area, int screenWidth, int screenHeight,
                                     bool recording);

// The temporary-files folder (TMPDIR, else /tmp), where a recording is kept
// while it runs, exists and takes new files.
std::optional<std::string> CheckTemporaryFolder();
