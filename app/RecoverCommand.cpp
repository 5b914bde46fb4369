// The recover command.
#include "app/RecoverCommand.h"

#include "app/CaptureChecks.h"
#include "app/ExitStatus.h"
#include "avi/LeftoverRecording.h"
#include "platform/kernel/PartFile.h"

#include <cstdio>

namespace {

// Callback for SaveAs that ignores its argument and answers 0; under the Video for Windows
// convention for save callbacks, a nonzero answer would cancel the save.
BOOL Quiet(int) {
    return 0;
}

// Saves one leftover into `folder`; false when it stays where it is.
bool Save(CLeftoverRecording& leftover, const std::string& folder) {
    std::string target, error;
    // FreeNameIn fills target on success and error on failure, so target is used only after this
    // test.
    if (!leftover.FreeNameIn(folder, target, error)) {
        std::fprintf(stderr, "vistrel: could not save %s in %s: %s; it stays where it is\n",
                     leftover.Path().c_str(), folder.c_str(), error.c_str());
        return false;
    }
    if (leftover.SaveAs(target, Quiet, error) != AVIERR_OK) {
        std::fprintf(stderr, "vistrel: could not save %s as %s: %s; it stays where it is\n",
                     leftover.Path().c_str(), target.c_str(), error.c_str());
        return false;
    }
    std::printf("%s\n", target.c_str());
    // Into a pipe, stdout is fully buffered; flushing shows each path as soon as its movie is
    // saved, even if a later leftover takes long.
    std::fflush(stdout);
    return true;
}

} // namespace

// Refuses an unusable folder before touching anything, clears abandoned part files, then handles
// each leftover by its content. Standard output gets only the paths of saved movies; everything
// else goes to standard error.
int RunRecover(const CommandLine& cl) {
    // The folder must not be empty, since back() needs a character. "out" and "out/" both give
    // "out/recovered.avi", a name used only for this check.
    const std::string folder = cl.recoverInto.back() == '/' ? cl.recoverInto : cl.recoverInto + "/";
    if (const auto refusal = CheckOutputFile(folder + "recovered.avi")) {
        std::fprintf(stderr, "vistrel: %s\n", refusal->c_str());
        return kExitRefused;
    }
    for (const std::string& part : platform::RemoveAbandonedParts())
        std::fprintf(stderr, "vistrel: %s, left by a save that was cut off, removed\n",
                     part.c_str());
    int status = kExitOk;
    int saved = 0;
    for (CLeftoverRecording& leftover : CLeftoverRecording::Find()) {
        switch (leftover.Holds()) {
        case CLeftoverRecording::Content::Nothing:
            std::fprintf(stderr, "vistrel: %s holds no whole frame; removed\n",
                         leftover.Path().c_str());
            // Comes after the message, which still needs the path. Dropping an empty leftover
            // leaves the status at success.
            leftover.Discard();
            break;
        case CLeftoverRecording::Content::Unreadable:
        case CLeftoverRecording::Content::Damaged:
            std::fprintf(stderr, "vistrel: could not save %s: %s; it stays where it is\n",
                         leftover.Path().c_str(), leftover.Problem().c_str());
            // The loop goes on, so one bad leftover does not keep the others from being saved.
            status = kExitFailed;
            break;
        case CLeftoverRecording::Content::Movie:
            if (Save(leftover, cl.recoverInto))
                ++saved;
            else
                status = kExitFailed;
            break;
        }
    }
    // Also reached when the only leftovers were empty ones; after a failure the status differs and
    // this line stays out.
    if (saved == 0 && status == kExitOk)
        std::fprintf(stderr, "vistrel: no unsaved recording was found\n");
    return status;
}
