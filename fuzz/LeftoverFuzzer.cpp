// The recovery of a leftover recording, over the input planted in the
// temporary-files folder under a temporary movie's name: found, described,
// and saved, kept or removed as `vistrel --recover` does. A leftover saved keeps
// every frame it was said to hold.
#include "avi/LeftoverRecording.h"
#include "fuzz/FuzzFolder.h"

#include <cstdlib>

namespace {

BOOL Quiet(int) {
    return 0;
}

LONG SavedFrames(const std::string& path) {
    PAVIFILE file = nullptr;
    if (AVIFileOpen(&file, path.c_str(), 0, nullptr) != AVIERR_OK)
        fuzz::Fail("a leftover saved does not open again");
    PAVISTREAM video = nullptr;
    AVISTREAMINFO info{};
    if (AVIFileGetStream(file, &video, streamtypeVIDEO, 0) == AVIERR_OK)
        AVIStreamInfo(video, &info, sizeof info);
    if (video)
        AVIStreamRelease(video);
    AVIFileRelease(file);
    return LONG(info.dwLength);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Leftovers are looked for in $TMPDIR: a folder of ours alone.
    const std::string temporary = fuzz::Folder() + "tmp";
    ::setenv("TMPDIR", temporary.c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string temporary = fuzz::EmptySubfolder("tmp");
    if (!fuzz::WriteFile(temporary + ".tempaviFUZZED.avi", data, size))
        fuzz::Fail("the leftover could not be planted");
    const std::string saved = fuzz::EmptySubfolder("saved");
    for (CLeftoverRecording& leftover : CLeftoverRecording::Find()) {
        leftover.Describe();
        switch (leftover.Holds()) {
        case CLeftoverRecording::Content::Nothing:
            leftover.Discard();
            break;
        case CLeftoverRecording::Content::Movie: {
            std::string target, error;
            if (!leftover.FreeNameIn(saved, target, error) ||
                leftover.SaveAs(target, Quiet, error) != AVIERR_OK)
                break;
            if (SavedFrames(target) != leftover.Frames())
                fuzz::Fail("a leftover saved lost frames");
            break;
        }
        case CLeftoverRecording::Content::Unreadable:
        case CLeftoverRecording::Content::Damaged:
            break; // kept as it is, for a later try
        }
    }
    return 0;
}
