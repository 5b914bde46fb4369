// The vistrel binary: command-line modes, and the window.
#include "app/CaptureChecks.h"
#include "app/CommandLine.h"
#include "app/ConsoleApp.h"
#include "app/ExitStatus.h"
#include "app/RecordCommand.h"
#include "app/RecoverCommand.h"
#include "app/ScreenshotCommand.h"
#include "app/Vistrel.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/OwnedDC.h"
#include "platform/gdi/ScreenSources.h"
#include "platform/kernel/NameLock.h"
#include "platform/vfw/Vfw.h"
#include "platform/wavein/SoundSources.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <string>
#include <vector>
#include <wx/log.h>

// For a leak-checking build: fontconfig keeps its caches for the life of
// the process; nothing broader is set aside.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace {

int ListAudioSources() {
    for (const platform::wavein::SoundSource& s : platform::wavein::ListSoundSources())
        std::printf("%s\n", s.name.c_str());
    return kExitOk;
}

// The sound source named on the command line becomes the one recorded;
// a name the machine does not have is refused, with the names it has.
std::optional<std::string> SelectAudioSource(const CommandLine& cl) {
    using namespace platform::wavein;
    if (cl.audioSource.empty())
        return std::nullopt;
    const std::vector<SoundSource> sources = ListSoundSources();
    if (const SoundSource* source = FindSoundSource(sources, cl.audioSource)) {
        SelectSoundSource(*source);
        return std::nullopt;
    }
    std::string names;
    for (const SoundSource& s : sources)
        names += (names.empty() ? "\"" : ", \"") + s.name + "\"";
    return "there is no sound source named \"" + cl.audioSource + "\"; the sources are " + names;
}

int ListCodecs() {
    const platform::vfw::CompressorList list = platform::vfw::Compressors();
    for (std::size_t i = 0; i < list.names.size(); ++i)
        std::printf("%-10s %s%s\n", list.names[i].c_str(), list.descriptions[i].c_str(),
                    i == list.initial ? " (default)" : "");
    return kExitOk;
}

bool DisplayAvailable() {
    if (platform::gdi::OwnedDC::Display())
        return true;
    const char* name = std::getenv("DISPLAY");
    std::fprintf(stderr,
                 "vistrel: cannot open the X display \"%s\"; set DISPLAY to a running X server\n",
                 name ? name : "");
    return false;
}

// The output, the area and the temporary-files folder, checked before
// anything is recorded.
std::optional<std::string> CheckCapture(const CommandLine& cl) {
    if (cl.ToStandardOutput()) {
        if (auto refusal = CheckStandardOutput())
            return refusal;
    } else {
        // A folder named as the output is a mistake, also before ".avi" is added.
        if (auto refusal = CheckOutputFile(cl.outputFile))
            return refusal;
        if (auto refusal = CheckOutputFile(cl.OutputPath()))
            return refusal;
    }
    if (cl.area) {
        if (auto refusal = CheckArea(*cl.area, GetSystemMetrics(SM_CXSCREEN),
                                     GetSystemMetrics(SM_CYSCREEN), cl.mode == RunMode::Record))
            return refusal;
    }
    if (cl.mode == RunMode::Record)
        return CheckTemporaryFolder();
    return std::nullopt;
}

// The output's full name, so that two ways of writing one path are one.
std::string CanonicalPath(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    char resolved[PATH_MAX];
    if (!realpath(folder.c_str(), resolved))
        return path;
    return std::string(resolved) + "/" + path.substr(slash == std::string::npos ? 0 : slash + 1);
}

// Keeps a second recording from writing the same file at the same time;
// the lock lasts as long as the process.
bool ClaimOutput(const std::string& path) {
    static platform::NameLock claim;
    if (claim.Acquire("output:" + CanonicalPath(path)))
        return true;
    std::fprintf(stderr, "vistrel: %s is being recorded by another vistrel right now\n",
                 path.c_str());
    return false;
}

// Runs before anything else in the process, the libraries' own start-up
// included: a signal that stops a recording must never end the program
// unsaved, however early it comes.
void CatchSignalsFirst(int, char**, char**) {
    RecordCommand::CatchSignals();
}
using PreinitFunction = void (*)(int, char**, char**);
[[gnu::used, gnu::section(".preinit_array")]] PreinitFunction g_catchSignalsFirst =
    CatchSignalsFirst;

} // namespace

int main(int argc, char** argv) {
    // Every frame allocates and frees blocks of about a frame's size (the
    // encoders' packets): kept in the heap instead of going back to the
    // system and being faulted in, zeroed, again and again.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 128 << 20);
    // How often a recording's temporary movie is checkpointed and synced
    // (milliseconds, 0 for never): for measuring what it costs.
    if (const char* ms = std::getenv("VISTREL_CHECKPOINT_MS"))
        platform::vfw::SetCheckpointInterval(std::uint32_t(std::strtoul(ms, nullptr, 10)));
    std::string error;
    const auto cl = CommandLine::Parse(std::vector<std::string>(argv + 1, argv + argc), error);
    // Only a recording and a still keep the signals caught from the start.
    if (!cl || (cl->mode != RunMode::Record && cl->mode != RunMode::Screenshot))
        RecordCommand::ReleaseSignals();
    if (!cl) {
        std::fprintf(stderr, "vistrel: %s\n\n%s", error.c_str(), CommandLine::Usage().c_str());
        return kExitRefused;
    }
    switch (cl->mode) {
    case RunMode::Help:
        std::fputs(CommandLine::Usage().c_str(), stdout);
        return kExitOk;
    case RunMode::ListCodecs:
        return ListCodecs();
    case RunMode::ListAudioSources:
        return ListAudioSources();
    case RunMode::Recover:
        return RunRecover(*cl);
    case RunMode::Screenshot:
    case RunMode::Record:
        if (!DisplayAvailable())
            return kExitFailed;
        // The arguments first: a mistake is said as such, and costs no
        // screen-cast dialog on a Wayland desktop.
        if (auto refusal = CheckCapture(*cl); refusal || (refusal = SelectAudioSource(*cl))) {
            std::fprintf(stderr, "vistrel: %s\n", refusal->c_str());
            return kExitRefused;
        }
        if (cl->mode == RunMode::Record && !ClaimOutput(cl->OutputPath()))
            return kExitRefused;
        // Without a window the compositor's question belongs to none.
        if (const std::string reason =
                platform::gdi::ChosenScreenSource().PrepareWaiting({cl->includeCursor, 0});
            !reason.empty()) {
            std::fprintf(stderr, "vistrel: %s\n", reason.c_str());
            return kExitFailed;
        }
        if (cl->mode == RunMode::Screenshot)
            return RunScreenshot(*cl);
        break;
    case RunMode::Window:
        if (!DisplayAvailable())
            return kExitFailed;
        break;
    }
    // The window speaks X (its selection, its strips, its keys): on a Wayland
    // desktop it runs on XWayland, the display its grabs' bitmaps come from.
    setenv("GDK_BACKEND", "x11", 0);
    // The framework's trace messages are built (and thrown away) on every
    // timer start, 15 times a second while recording, unless their level is off.
    wxLog::SetLogLevel(wxLOG_Debug);
    // The framework sees only the program's name: our options are not its.
    int wxArgc = 1;
    if (cl->mode == RunMode::Record)
        wxApp::SetInstance(new CConsoleApp(*cl)); // the window's toolkit stays out
    else
        CVistrelApp::SetCommandLine(*cl);
    const int status = wxEntry(wxArgc, argv);
    // A recording that could not start (the reason is printed) wrote nothing.
    return cl->mode == RunMode::Record && status < 0 ? kExitFailed : status;
}
