// Parsing of the command line.
#include "app/CommandLine.h"

#include "platform/shell/ConsoleShell.h"
#include "platform/vfw/MovieKind.h"
#include "platform/vfw/Vfw.h"
#include "platform/wavein/Msacm.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <set>

namespace {

// The whole text must be the number. from_chars skips no spaces and takes no plus sign, a number
// too large for T comes back as an error, and the test of ptr refuses trailing text such as "12x".
// A minus sign is accepted for signed types, so callers check the range themselves.
template <class T> bool ParseNumber(const std::string& text, T& value) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && !text.empty();
}

// Whole numbers separated by commas, exactly `count` of them and nothing
// after them.
std::optional<std::vector<LONG>> ParseList(const std::string& text, std::size_t count) {
    std::vector<LONG> values;
    // Each turn reads the piece from pos up to the next comma. For the last piece the comma is
    // npos, and substr cuts the oversized length at the end of the text.
    for (std::size_t pos = 0;;) {
        const std::size_t comma = text.find(',', pos);
        LONG v = 0;
        // The count is tested before another piece is read, so "1,2,3,4," and "1,2,3,4,5" both
        // fail on the fifth turn when four are wanted. An empty piece, as in "1,,3", fails as a
        // number.
        if (values.size() == count || !ParseNumber(text.substr(pos, comma - pos), v))
            return std::nullopt;
        values.push_back(v);
        if (comma == std::string::npos)
            break;
        pos = comma + 1;
    }
    // Reached with too few values, such as "1,2" when four are wanted; too many have been refused
    // inside the loop.
    if (values.size() != count)
        return std::nullopt;
    return values;
}

// Recording time is counted in milliseconds in 32 bits; a signed count of
// them holds this many seconds (24 days and 20 hours).
constexpr long long kLargestSeconds = 2147483;

// A whole number above 0 and no larger than a recording can last; nothing
// with the error set otherwise.
std::optional<int> ParseSeconds(const std::string& text, std::string& error) {
    // Text made only of digits can fail to parse only by being too large, even for 64 bits, so it
    // gets the message that names the limit. "2147484" is refused there as well, while "0", "-5"
    // and "1.5" fall through to the second message.
    long long seconds = 0;
    const bool digits = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c));
    });
    if (digits && (!ParseNumber(text, seconds) || seconds > kLargestSeconds)) {
        error = "--seconds " + text + " is too large; the largest is " +
                std::to_string(kLargestSeconds) + " (24 days and 20 hours)";
        return std::nullopt;
    }
    if (!ParseNumber(text, seconds) || seconds <= 0) {
        error = "--seconds needs a whole number of seconds above 0";
        return std::nullopt;
    }
    // The limit of 2147483 has been checked, so the value fits an int.
    return int(seconds);
}

// Only what the recorder's sound format chooser offers (16-bit PCM): a
// format it never takes is a mistake in the arguments, not a failed recording.
bool OfferedAudioFormat(const std::vector<LONG>& f) {
    // The list must hold three values, in the order rate, bits, channels, and the rate must
    // already be known to be positive, since it is converted to an unsigned type for the search.
    const auto& rates = platform::wavein::kPcmRates;
    return std::find(std::begin(rates), std::end(rates), DWORD(f[0])) != std::end(rates) &&
           f[1] == 16 && (f[2] == 1 || f[2] == 2);
}

// tolower is defined only for unsigned char values and EOF, so each character is taken as
// unsigned; a plain char of a non-ASCII name could be negative.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// The codec's own name, whatever the letter case; nothing with the error set
// (listing the names) when there is none such.
std::optional<std::string> CodecNamed(const std::string& name, std::string& error) {
    const platform::vfw::CompressorList list = platform::vfw::Compressors();
    std::string names;
    // The names are gathered while searching and used only when the loop ends without a match, by
    // which time the text lists them all. Only the given name is lowered, so a codec is found only
    // if its listed name is in lower case: "H264RGB" finds "h264rgb".
    for (const std::string& codec : list.names) {
        if (codec == Lower(name))
            return codec;
        names += (names.empty() ? "" : ", ") + codec;
    }
    error = "there is no codec named \"" + name + "\"; the codecs are " + names;
    return std::nullopt;
}

// The options each mode takes besides its own.
bool BelongsTo(const std::string& option, RunMode mode) {
    // A still takes a subset of what a recording takes. A new option has to be entered here as
    // well as in Parser::Option, or Parse refuses it in both modes.
    static const std::set<std::string> capture = {"--area", "--cursor"};
    static const std::set<std::string> record = {
        "--area", "--cursor", "--seconds", "--codec", "--quality", "--audio", "--audio-source"};
    switch (mode) {
    case RunMode::Screenshot:
        return capture.count(option) != 0;
    case RunMode::Record:
        return record.count(option) != 0;
    default:
        // The other modes take no further options. In window mode this refuses every option, and
        // Parse skips the question for help.
        return false;
    }
}

// One pass over the arguments. Option handles the argument at i and may move i on to a value; the
// caller's loop then steps past it. The arguments and the error text belong to the caller and must
// outlive the parser.
struct Parser {
    const std::vector<std::string>& args;
    std::string& error;
    std::size_t i = 0;
    std::set<std::string> given;
    std::vector<std::string> options; // in the order given

    // The value after option args[i], or nothing with the error set.
    std::optional<std::string> Value(const char* what) {
        // The message is built before i moves, so it names the option and not its value.
        if (i + 1 >= args.size()) {
            error = args[i] + " needs " + what;
            return std::nullopt;
        }
        // The next argument is taken whatever it looks like, which lets "-" name standard output
        // and "-10,0,630,480" be an area with a negative left edge.
        return args[++i];
    }

    bool Fail(const std::string& text) {
        error = text;
        return false;
    }

    bool Option(CommandLine& cl) {
        // The reference stays on the option even after Value has moved i, so the messages and
        // comparisons below can go on using it.
        const std::string& a = args[i];
        if (a.rfind("--", 0) == 0 || a == "-h") {
            // Both spellings count as one option, so "-h --help" is refused as given twice, and
            // Parse has only "--help" to look for.
            const std::string option = a == "-h" ? "--help" : a;
            if (!given.insert(option).second)
                return Fail(a + " is given twice");
            // Unknown options are entered too, but the last branches below refuse them before
            // Parse reads the list.
            options.push_back(option);
        }
        if (a == "--help" || a == "-h") {
            cl.mode = RunMode::Help;
        } else if (a == "--list-codecs") {
            cl.mode = RunMode::ListCodecs;
        } else if (a == "--list-audio-sources") {
            cl.mode = RunMode::ListAudioSources;
        } else if (a == "--screenshot" || a == "--record") {
            const auto file = Value("the name of the file to write");
            if (!file)
                return false;
            if (file->empty())
                return Fail(a + " needs the name of the file to write, not an empty one");
            // A later mode option overwrites the mode of an earlier one. That does no harm,
            // because Parse refuses the command line when it finds two of them in the list.
            cl.mode = a == "--screenshot" ? RunMode::Screenshot : RunMode::Record;
            cl.outputFile = *file;
        } else if (a == "--recover") {
            cl.mode = RunMode::Recover;
            cl.recoverInto = ".";
            // The folder is optional, so the next argument is looked at before it is taken: in
            // "--recover --cursor" the second is left to be read as an option. An empty argument
            // is taken, and then refused below rather than replaced by the current folder.
            if (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0)
                cl.recoverInto = args[++i];
            if (cl.recoverInto.empty())
                return Fail("--recover needs a folder, not an empty name");
        } else if (a == "--area") {
            const auto v = Value("L,T,R,B");
            const auto list = v ? ParseList(*v, 4) : std::nullopt;
            // A missing value and a malformed one end here alike, and this text replaces the one
            // Value set. The order of the edges is not checked here, only that there are four
            // numbers.
            if (!list)
                return Fail("--area needs four whole numbers: left,top,right,bottom");
            cl.area = RECT{(*list)[0], (*list)[1], (*list)[2], (*list)[3]};
        } else if (a == "--seconds") {
            const auto v = Value("a number of seconds");
            const auto seconds = v ? ParseSeconds(*v, error) : std::nullopt;
            // The error is already set, by Value when nothing follows and otherwise by
            // ParseSeconds, so it must not be overwritten here.
            if (!seconds)
                return false;
            cl.seconds = *seconds;
        } else if (a == "--codec") {
            const auto v = Value("a codec name (see --list-codecs)");
            const auto codec = v ? CodecNamed(*v, error) : std::nullopt;
            if (!codec)
                return false;
            // The codec's listed spelling is stored, not the one typed.
            cl.codec = *codec;
        } else if (a == "--quality") {
            int q = 0;
            const auto v = Value("a quality from 0 to 10000");
            // Both ends of the range are allowed. Without the option, quality stays unset, which
            // differs from a given 0.
            if (!v || !ParseNumber(*v, q) || q < 0 || q > 10000)
                return Fail("--quality needs a whole number from 0 to 10000");
            cl.quality = q;
        } else if (a == "--audio") {
            const auto v = Value("RATE,BITS,CHANNELS");
            const auto list = v ? ParseList(*v, 3) : std::nullopt;
            // This has to come before OfferedAudioFormat, whose conversion to unsigned would turn
            // a negative rate into a large one.
            if (!list || (*list)[0] <= 0 || (*list)[1] <= 0 || (*list)[2] <= 0)
                return Fail("--audio needs RATE,BITS,CHANNELS, for example 44100,16,2");
            if (!OfferedAudioFormat(*list))
                return Fail("--audio takes a rate of 8000, 11025, 16000, 22050, 32000, 44100 or "
                            "48000 Hz, 16 bits and 1 or 2 channels");
            // The checks above leave only 16 bits and 1 or 2 channels, so the narrowing to WORD
            // loses nothing.
            cl.audio =
                platform::AudioFormatOption{DWORD((*list)[0]), WORD((*list)[1]), WORD((*list)[2])};
        } else if (a == "--audio-source") {
            const auto v = Value("a sound source's name (see --list-audio-sources)");
            // An empty name is refused because an empty audioSource stands for the default device
            // and tells Parse that the option was not given.
            if (!v || v->empty())
                return Fail(
                    "--audio-source needs a sound source's name (see --list-audio-sources)");
            cl.audioSource = *v;
        } else if (a == "--cursor") {
            cl.includeCursor = true;
        } else if (a.rfind("--", 0) == 0) {
            return Fail("unknown option " + a + " (see --help)");
        } else {
            // Anything else is kept in order for the window's start-up, including arguments with a
            // single dash such as "-embedding". Whether the mode allows them is decided in Parse,
            // since the mode option may come later.
            cl.windowArguments.push_back(a);
        }
        return true;
    }
};

} // namespace

// The exit statuses are written out as digits and must agree with the ExitStatus enumeration; the
// options described must agree with Parser::Option and BelongsTo.
std::string CommandLine::Usage() {
    return "Usage:\n"
           "  vistrel [FILE]\n"
           "      open the window\n"
           "  vistrel --screenshot FILE.bmp [--area L,T,R,B] [--cursor]\n"
           "      take a still picture of the screen, or of the area (right and bottom\n"
           "      exclusive), and save it as a BMP file; FILE - writes it as PNG to\n"
           "      standard output, for a pipe\n"
           "  vistrel --record FILE --area L,T,R,B --seconds N [--codec NAME]\n"
           "          [--quality Q] [--audio RATE,BITS,CHANNELS [--audio-source NAME]]\n"
           "          [--cursor]\n"
           "      record the area for N seconds of recording time into FILE, whose\n"
           "      extension chooses the kind: .avi (as recorded, the default), .mp4\n"
           "      (H.264 and AAC: to share), .webm (VP9 and Opus), .mkv (Matroska:\n"
           "      lossless), .gif (short clips, no sound); with sound from the\n"
           "      default device or the source named;\n"
           "      SIGUSR1 pauses and resumes, SIGINT, SIGTERM, SIGQUIT and SIGHUP stop\n"
           "      and save\n"
           "  vistrel --recover [FOLDER]\n"
           "      save every recording that a crash, a kill or a lost display left\n"
           "      unsaved into FOLDER (the current one by default), named by when it\n"
           "      was recorded, and print each file saved\n"
           "  vistrel --list-codecs\n"
           "      list the compressors --codec takes (in any letter case)\n"
           "  vistrel --list-audio-sources\n"
           "      list the sound sources --audio-source takes: \"Default device\", each\n"
           "      capture device, and with a PulseAudio or PipeWire server \"Desktop\n"
           "      sound\" and \"Microphone and desktop sound\"\n"
           "  vistrel --help, vistrel -h\n"
           "      show this text\n"
           "\n"
           "Exit status:\n"
           "  0  done: the file printed holds what was asked for\n"
           "  1  failed: nothing was written (the reason is printed)\n"
           "  2  refused before recording: a mistake in the arguments, or an output\n"
           "     that cannot be written\n"
           "  3  saved, but a failure (a full disk, a lost display, a screen cast\n"
           "     that ended) ended the recording early: the file holds what was\n"
           "     recorded until then\n"
           "  4  recorded, but not saved where asked: the recording is kept for\n"
           "     vistrel --recover, and where it is is printed\n"
           "  5  saved, but without all of its sound: the sound device could not be\n"
           "     opened, or was lost or silent on the way (silence takes its place)\n";
}

// The arguments are first read one by one, and only then checked against each other, so options
// may stand in any order around the one that sets the mode. The first mistake found ends the
// parsing.
std::optional<CommandLine> CommandLine::Parse(const std::vector<std::string>& args,
                                              std::string& error) {
    CommandLine cl;
    Parser p{args, error, 0, {}, {}};
    // The index lives in the parser because an option with a value moves it: for "--seconds 5"
    // Option leaves it on "5", and the loop's step goes to the argument after that.
    for (p.i = 0; p.i < args.size(); ++p.i) {
        if (!p.Option(cl))
            return std::nullopt;
    }
    // Stays empty when no mode option is given, which means window mode.
    std::string modeOption;
    for (const std::string& option : p.options) {
        const bool own = option == "--screenshot" || option == "--record" ||
                         option == "--recover" || option == "--list-codecs" ||
                         option == "--list-audio-sources" || option == "--help";
        if (own && !modeOption.empty()) {
            error = "choose one of --screenshot, --record, --recover, --list-codecs, "
                    "--list-audio-sources, --help";
            return std::nullopt;
        }
        if (own)
            modeOption = option;
    }
    for (const std::string& option : p.options) {
        const bool own = option == modeOption;
        // Help lets any known option stand beside it, though their values have already been
        // checked. Otherwise the first misfit in the order given is named, for example --seconds
        // after --screenshot.
        if (!own && cl.mode != RunMode::Help && !BelongsTo(option, cl.mode)) {
            error = option + (modeOption.empty() ? " goes with --screenshot or --record"
                                                 : " does not go with " + modeOption);
            return std::nullopt;
        }
    }
    // Only the window reads loose arguments; help ignores them. Elsewhere one is most likely a
    // slip, such as a file name with an unquoted space.
    if (cl.mode != RunMode::Window && cl.mode != RunMode::Help && !cl.windowArguments.empty()) {
        error = "unexpected argument \"" + cl.windowArguments.front() + "\"";
        return std::nullopt;
    }
    // Seconds is 0 only when the option is missing, since ParseSeconds refuses 0.
    if (cl.mode == RunMode::Record && (!cl.area || cl.seconds <= 0)) {
        error = "--record needs --area L,T,R,B and --seconds N";
        return std::nullopt;
    }
    if (cl.mode == RunMode::Record) {
        // The output's extension chooses the kind of file, before anything is recorded.
        const auto kind = platform::vfw::MovieKindOf(cl.OutputPath());
        if (!kind) {
            error = "cannot record into " + cl.outputFile +
                    ": its extension names no kind of file Vistrel writes; the kinds are " +
                    platform::vfw::MovieKindExtensions();
            return std::nullopt;
        }
        // The kind has to be known first: --audio with "clip.gif" is refused here, while "clip"
        // counts as "clip.avi".
        if (cl.audio && !platform::vfw::InfoOf(*kind).hasSound) {
            error = "--audio does not go with " + cl.outputFile + ": a " +
                    platform::vfw::InfoOf(*kind).name + " has no sound";
            return std::nullopt;
        }
    }
    // Naming a source does not turn sound on; only a format does.
    if (!cl.audioSource.empty() && !cl.audio) {
        error = "--audio-source goes with --audio RATE,BITS,CHANNELS";
        return std::nullopt;
    }
    return cl;
}

std::string CommandLine::OutputPath() const {
    // The result depends on the mode, so it is right only once the mode is set. A still keeps its
    // name unchanged, which also keeps "-" intact for ToStandardOutput.
    return mode == RunMode::Record ? platform::WithDefaultExtension(outputFile, "avi") : outputFile;
}
