// The start-up offer of unsaved recordings.
#include "app/LeftoverOffer.h"

#include "avi/AVIGenerator.h"
#include "avi/LeftoverRecording.h"
#include "platform/kernel/PartFile.h"
#include "platform/shell/Shell.h"

namespace {

enum Answer { kSave, kDiscard, kLater };

std::string FileNameOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

void CLeftoverOffer::OfferAll() {
    platform::RemoveAbandonedParts(); // half-written copies, not recordings
    for (CLeftoverRecording& leftover : CLeftoverRecording::Find()) {
        switch (leftover.Holds()) {
        case CLeftoverRecording::Content::Movie:
            Offer(leftover);
            break;
        case CLeftoverRecording::Content::Nothing:
            leftover.Discard(); // not a frame survived: nothing to offer
            break;
        case CLeftoverRecording::Content::Unreadable:
        case CLeftoverRecording::Content::Damaged:
            Tell(leftover);
            break;
        }
    }
}

void CLeftoverOffer::Offer(CLeftoverRecording& leftover) {
    const std::string text = "A recording was not saved when Vistrel last ended (recorded " +
                             leftover.Describe() +
                             "). Save it now, discard it, or decide when Vistrel next starts?";
    const auto answer = platform::CurrentShell().Ask(text, {"&Save...", "&Discard", "&Later"});
    if (answer == kSave)
        Save(leftover);
    else if (answer == kDiscard)
        leftover.Discard();
}

// One that cannot be saved is kept: it may be read another time or by
// other means, and it is not Vistrel's to delete unread.
void CLeftoverOffer::Tell(const CLeftoverRecording& leftover) {
    const std::string text =
        "A recording that Vistrel left unsaved cannot be saved: " + leftover.Problem() +
        ". It stays as " + leftover.Path() + ".";
    AfxMessageBox(text.c_str(), MB_OK);
}

bool CLeftoverOffer::Save(CLeftoverRecording& leftover) {
    platform::SaveFileRequest request;
    request.filter = "AVI files|*.avi||";
    request.defaultExtension = "avi";
    request.kind = platform::SaveKind::Movie;
    // A name no file in the dialog's folder has yet.
    const std::string folder = platform::SaveFolders::Get().InitialFolder(request.kind);
    std::string name, error;
    request.initialName = leftover.FreeNameIn(folder.empty() ? "." : folder, name, error)
                              ? FileNameOf(name)
                              : "vistrel.avi";
    request.flags = platform::OFN_HIDEREADONLY | platform::OFN_OVERWRITEPROMPT;
    for (;;) {
        const auto path = platform::CurrentShell().SaveFileDialog(request);
        if (!path)
            return false; // kept for the next start
        const HRESULT hr = leftover.SaveAs(*path, SaveProgress, error);
        platform::CurrentShell().SetStatusText("Ready");
        if (hr == AVIERR_OK)
            return true;
        AfxMessageBox(("The recording could not be saved as " + *path + ": " + error + ".").c_str(),
                      MB_OK);
    }
}
