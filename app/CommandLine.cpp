// Parsing of the command line.
#include "app/CommandLine.h"

#include <charconv>

namespace {

template <class T> bool ParseNumber(const std::string& text, T& value) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && !text.empty();
}

// Whole numbers separated by commas, exactly `count` of them.
std::optional<std::vector<LONG>> ParseList(const std::string& text, std::size_t count) {
    std::vector<LONG> values;
    std::size_t pos = 0;
    while (values.size() < count) {
        const std::size_t comma = text.find(',', pos);
        LONG v = 0;
        if (!ParseNumber(text.substr(pos, comma == std::string::npos ? comma : comma - pos), v))
            return std::nullopt;
        values.push_back(v);
        if (comma == std::string::npos)
            break;
        pos = comma + 1;
    }
    if (values.size() != count || text.find(',', pos) != std::string::npos)
        return std::nullopt;
    return values;
}

struct Parser {
    const std::vector<std::string>& args;
    std::string& error;
    std::size_t i = 0;

    // The value after option args[i], or nothing with the error set.
    std::optional<std::string> Value(const char* what) {
        if (i + 1 >= args.size()) {
            error = args[i] + " needs " + what;
            return std::nullopt;
        }
        return args[++i];
    }

    bool Fail(const std::string& text) {
        error = text;
        return false;
    }

    bool Option(CommandLine& cl) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            cl.mode = RunMode::Help;
        } else if (a == "--list-codecs") {
            cl.mode = RunMode::ListCodecs;
        } else if (a == "--screenshot" || a == "--record") {
            const auto file = Value("the name of the file to write");
            if (!file)
                return false;
            cl.mode = a == "--screenshot" ? RunMode::Screenshot : RunMode::Record;
            cl.outputFile = *file;
        } else if (a == "--area") {
            const auto v = Value("L,T,R,B");
            const auto list = v ? ParseList(*v, 4) : std::nullopt;
            if (!list)
                return Fail("--area needs four whole numbers: left,top,right,bottom");
            cl.area = RECT{(*list)[0], (*list)[1], (*list)[2], (*list)[3]};
        } else if (a == "--seconds") {
            const auto v = Value("a number of seconds");
            if (!v || !ParseNumber(*v, cl.seconds) || cl.seconds <= 0)
                return Fail("--seconds needs a whole number of seconds above 0");
        } else if (a == "--codec") {
            const auto v = Value("a codec name (see --list-codecs)");
            if (!v)
                return false;
            cl.codec = *v;
        } else if (a == "--quality") {
            int q = 0;
            const auto v = Value("a quality from 0 to 10000");
            if (!v || !ParseNumber(*v, q) || q < 0 || q > 10000)
                return Fail("--quality needs a whole number from 0 to 10000");
            cl.quality = q;
        } else if (a == "--audio") {
            const auto v = Value("RATE,BITS,CHANNELS");
            const auto list = v ? ParseList(*v, 3) : std::nullopt;
            if (!list || (*list)[0] <= 0 || (*list)[1] <= 0 || (*list)[2] <= 0)
                return Fail("--audio needs RATE,BITS,CHANNELS, for example 44100,16,2");
            cl.audio =
                platform::AudioFormatOption{DWORD((*list)[0]), WORD((*list)[1]), WORD((*list)[2])};
        } else if (a == "--cursor") {
            cl.includeCursor = true;
        } else if (a.rfind("--", 0) == 0) {
            return Fail("unknown option " + a);
        } else {
            cl.windowArguments.push_back(a);
        }
        return true;
    }
};

} // namespace

std::string CommandLine::Usage() {
    return "Usage:\n"
           "  vistrel [FILE]\n"
           "      open the window\n"
           "  vistrel --screenshot FILE.bmp [--area L,T,R,B] [--cursor]\n"
           "      take a still picture of the screen, or of the area (right and bottom\n"
           "      exclusive), and save it as a BMP file\n"
           "  vistrel --record FILE.avi --area L,T,R,B --seconds N [--codec NAME]\n"
           "          [--quality Q] [--audio RATE,BITS,CHANNELS] [--cursor]\n"
           "      record the area for N seconds of recording time into an AVI movie;\n"
           "      SIGUSR1 pauses and resumes, SIGINT and SIGTERM stop and save\n"
           "  vistrel --list-codecs\n"
           "      list the compressors --codec takes\n"
           "  vistrel --help\n"
           "      show this text\n";
}

std::optional<CommandLine> CommandLine::Parse(const std::vector<std::string>& args,
                                              std::string& error) {
    CommandLine cl;
    Parser p{args, error};
    for (p.i = 0; p.i < args.size(); ++p.i) {
        if (!p.Option(cl))
            return std::nullopt;
    }
    const bool capturing = cl.mode == RunMode::Screenshot || cl.mode == RunMode::Record;
    if (!capturing && (cl.area || cl.includeCursor)) {
        error = "--area and --cursor go with --screenshot or --record";
        return std::nullopt;
    }
    if (cl.mode == RunMode::Record && (!cl.area || cl.seconds <= 0)) {
        error = "--record needs --area L,T,R,B and --seconds N";
        return std::nullopt;
    }
    return cl;
}
