// Parsing of the command line.
#include "app/CommandLine.h"

#include <charconv>

namespace {

bool ParseInt(const std::string& text, LONG& value) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
}

std::optional<RECT> ParseArea(const std::string& text) {
    LONG values[4];
    std::size_t pos = 0;
    for (int i = 0; i < 4; ++i) {
        const std::size_t comma = text.find(',', pos);
        const bool last = i == 3;
        if (last != (comma == std::string::npos))
            return std::nullopt;
        const std::string part = text.substr(pos, last ? std::string::npos : comma - pos);
        if (!ParseInt(part, values[i]))
            return std::nullopt;
        pos = comma + 1;
    }
    return RECT{values[0], values[1], values[2], values[3]};
}

} // namespace

std::string CommandLine::Usage() {
    return "Usage:\n"
           "  vistrel                      open the window\n"
           "  vistrel --screenshot FILE [--area L,T,R,B] [--cursor]\n"
           "                               take a still picture of the screen (or of the area,\n"
           "                               right and bottom exclusive) and save it as a BMP file\n"
           "  vistrel --help               show this text\n";
}

std::optional<CommandLine> CommandLine::Parse(const std::vector<std::string>& args,
                                              std::string& error) {
    CommandLine cl;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--help" || a == "-h") {
            cl.mode = RunMode::Help;
        } else if (a == "--screenshot") {
            if (!hasValue) {
                error = "--screenshot needs the name of the BMP file to write";
                return std::nullopt;
            }
            cl.mode = RunMode::Screenshot;
            cl.outputFile = args[++i];
        } else if (a == "--area") {
            if (!hasValue || !(cl.area = ParseArea(args[i + 1]))) {
                error = "--area needs four whole numbers: left,top,right,bottom";
                return std::nullopt;
            }
            ++i;
        } else if (a == "--cursor") {
            cl.includeCursor = true;
        } else if (a.rfind("--", 0) == 0) {
            error = "unknown option " + a;
            return std::nullopt;
        } else {
            cl.windowArguments.push_back(a);
        }
    }
    if (cl.mode != RunMode::Screenshot && (cl.area || cl.includeCursor)) {
        error = "--area and --cursor go with --screenshot";
        return std::nullopt;
    }
    return cl;
}
