// The exit statuses of the command line, as --help and the README give them.
#pragma once

enum ExitStatus {
    kExitOk = 0,       // done as asked: the file announced holds what was asked for
    kExitFailed = 1,   // nothing was written (no frame, no display...); the reason is printed
    kExitRefused = 2,  // refused before anything was recorded: the arguments or the output
    kExitCutShort = 3, // saved, but a failure ended the recording early
    kExitKept = 4,     // recorded but not saved where asked: kept for --recover
    kExitSoundIncomplete = 5, // saved, but without all of its sound (silence in its place)
};
