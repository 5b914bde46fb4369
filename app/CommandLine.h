// The command line of the vistrel binary: which mode to run and its options.
#pragma once

#include "platform/Records.h"
#include "platform/shell/Shell.h"

#include <optional>
#include <string>
#include <vector>

enum class RunMode { Window, Screenshot, Record, Recover, ListCodecs, ListAudioSources, Help };

struct CommandLine {
    RunMode mode = RunMode::Window;
    std::string outputFile;   // as given; see OutputPath
    std::string recoverInto;  // --recover's folder
    std::optional<RECT> area; // left, top, right, bottom; right and bottom exclusive
    bool includeCursor = false;
    int seconds = 0; // recording time, pauses not counted
    std::string codec = "h264rgb";
    std::optional<int> quality;
    std::optional<platform::AudioFormatOption> audio;
    std::string audioSource;                  // by its name; empty for the default device
    std::vector<std::string> windowArguments; // what the window's start-up reads

    // Parses the arguments after the program's name; on a mistake returns
    // nothing and sets `error`.
    static std::optional<CommandLine> Parse(const std::vector<std::string>& args,
                                            std::string& error);
    static std::string Usage();

    // The file a recording or still is written to: the name given, for a
    // recording with ".avi" added when it has no extension, as the save
    // dialog does.
    std::string OutputPath() const;
    // `--screenshot -`: the picture goes to standard output as PNG.
    bool ToStandardOutput() const { return mode == RunMode::Screenshot && outputFile == "-"; }
};
