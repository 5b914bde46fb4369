// The window's start-up arguments.
#include "app/CommandLineInfo.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace {

// The switch's name without its dash or slash; empty when `arg` is no switch.
std::string SwitchName(const std::string& arg) {
    // A single character cannot be a switch, so "-" or "/" alone counts as a file name; it also
    // makes reading arg[1] below valid.
    if (arg.size() < 2)
        return {};
    if (arg[0] == '-')
        return arg.substr(arg[1] == '-' ? 2 : 1);
    // With the error code, exists reports a failure as false instead of throwing, so a name that
    // cannot be looked up counts as a switch.
    std::error_code ec;
    if (arg[0] == '/' && arg.find('/', 1) == std::string::npos && !std::filesystem::exists(arg, ec))
        return arg.substr(1);
    return {};
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

} // namespace

void ParseCommandLine(const std::vector<std::string>& args, CCommandLineInfo& info) {
    for (const std::string& arg : args) {
        const std::string name = Lower(SwitchName(arg));
        if (name == "embedding")
            info.m_bRunEmbedded = true;
        else if (name == "automation")
            info.m_bRunAutomated = true;
        else if (name.empty() && info.m_strFileName.empty())
            info.m_strFileName = arg;
    }
    // Worked out after the loop, because either switch may come anywhere among the arguments.
    info.m_bShowSplash = !info.m_bRunEmbedded && !info.m_bRunAutomated;
}
