// The command line of the vistrel binary: which mode to run and its options.
#pragma once

#include "platform/Records.h"

#include <optional>
#include <string>
#include <vector>

enum class RunMode { Window, Screenshot, Help };

struct CommandLine {
    RunMode mode = RunMode::Window;
    std::string outputFile;
    std::optional<RECT> area; // right and bottom exclusive
    bool includeCursor = false;
    std::vector<std::string> windowArguments; // what the window's start-up reads

    // Parses argv; on a mistake returns nothing and sets `error`.
    static std::optional<CommandLine> Parse(const std::vector<std::string>& args,
                                            std::string& error);
    static std::string Usage();
};
