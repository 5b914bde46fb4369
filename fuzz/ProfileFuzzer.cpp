// The profile reader over the input as the settings file, followed by what
// the program reads of it (the recent files, the screen cast's token) and
// writes back at its end. A profile it accepted and wrote back reads again
// without being set aside: settings never turn into garbage on their own.
#include "app/Profile.h"
#include "fuzz/FuzzFolder.h"

#include <wx/fileconf.h>
#include <wx/filehistory.h>
#include <wx/init.h>

namespace {

// A failed check of the toolkit is a finding too: the program says it at
// every start.
void FailCheck(const wxString& file, int line, const wxString&, const wxString& condition,
               const wxString& message) {
    fuzz::Fail("the toolkit's check " + condition.utf8_string() + " failed at " +
               file.utf8_string() + ":" + std::to_string(line) + " " + message.utf8_string());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static wxInitializer toolkit; // the base library only: no display
    wxSetAssertHandler(FailCheck);
    return toolkit.IsOk() ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A profile set aside goes to "<path>.bad", beside it: in our folder.
    const std::string path = fuzz::EmptySubfolder("config") + "Vistrel";
    if (!fuzz::WriteFile(path, data, size))
        fuzz::Fail("the profile could not be written");
    const CProfile profile(path);
    std::string problem;
    std::unique_ptr<wxFileConfig> config = profile.Load(problem);
    if (!config)
        fuzz::Fail("no settings at all came back");
    wxFileHistory history(4);
    history.Load(*config);
    config->Read("/Screen Cast/Restore Token", wxString());
    history.Save(*config);
    if (const auto reason = profile.Save(*config))
        fuzz::Fail("the settings could not be written back: " + *reason);
    std::string again;
    profile.Load(again);
    if (!again.empty())
        fuzz::Fail("settings written back were set aside: " + again);
    return 0;
}
