// The recover command.
#include "app/RecoverCommand.h"

#include "app/CaptureChecks.h"
#include "app/ExitStatus.h"
#include "avi/LeftoverRecording.h"

#include <cstdio>

namespace {

BOOL Quiet(int) {
    return 0;
}

} // namespace

int RunRecover(const CommandLine& cl) {
    const std::string folder = cl.recoverInto.back() == '/' ? cl.recoverInto : cl.recoverInto + "/";
    if (const auto refusal = CheckOutputFile(folder + "recovered.avi")) {
        std::fprintf(stderr, "vistrel: %s\n", refusal->c_str());
        return kExitRefused;
    }
    int status = kExitOk;
    int saved = 0;
    for (CLeftoverRecording& leftover : CLeftoverRecording::Find()) {
        if (!leftover.HasFrames()) {
            std::fprintf(stderr, "vistrel: %s holds no whole frame; removed\n",
                         leftover.Path().c_str());
            leftover.Discard();
            continue;
        }
        const std::string target = leftover.FreeNameIn(cl.recoverInto);
        std::string error;
        if (leftover.SaveAs(target, Quiet, error) != AVIERR_OK) {
            std::fprintf(stderr, "vistrel: could not save %s as %s: %s; it stays where it is\n",
                         leftover.Path().c_str(), target.c_str(), error.c_str());
            status = kExitFailed;
            continue;
        }
        std::printf("%s\n", target.c_str());
        std::fflush(stdout);
        ++saved;
    }
    if (saved == 0 && status == kExitOk)
        std::fprintf(stderr, "vistrel: no unsaved recording was found\n");
    return status;
}
