// The toolkit on a private X server.
#include "tests/support/WxOnDisplay.h"

#include <cstdlib>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/time.h>
#include <wx/utils.h>

// Fontconfig keeps its caches for the life of the process; nothing broader
// is suppressed.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace testsupport {

void WxOnDisplay::SetUp() {
    s_server = new XvfbServer(m_options);
    ASSERT_TRUE(s_server->Running()) << s_server->Error();
    m_display = new UseDisplay(s_server->Name());
    setenv("NO_AT_BRIDGE", "1", 1); // no accessibility bus to wait for
    static char name[] = "vistrel-test";
    static char* argv[] = {name, nullptr};
    static int argc = 1;
    if (!wxApp::GetInstance() && !wxApp::GetInitializerFunction())
        wxApp::SetInstance(new wxApp);
    ASSERT_TRUE(wxEntryStart(argc, argv)) << "the toolkit did not start";
    ASSERT_TRUE(wxTheApp->CallOnInit());
    // Messages go to the test's output, not into dialogs nobody answers.
    delete wxLog::SetActiveTarget(new wxLogStderr);
}

void WxOnDisplay::TearDown() {
    if (wxTheApp)
        wxEntryCleanup();
    delete m_display;
    m_display = nullptr;
    delete s_server;
    s_server = nullptr;
}

std::string WxOnDisplay::Name() {
    return s_server ? s_server->Name() : std::string();
}

bool RunEventsUntil(const std::function<bool()>& done, double seconds) {
    wxEventLoop loop;
    wxEventLoopActivator activate(&loop);
    const wxLongLong end = wxGetLocalTimeMillis() + wxLongLong(seconds * 1000);
    while (!done() && wxGetLocalTimeMillis() < end) {
        wxTheApp->ProcessPendingEvents();
        loop.DispatchTimeout(10);
        wxTheApp->ProcessIdle();
    }
    return done();
}

} // namespace testsupport
