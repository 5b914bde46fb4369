// The toolkit on a private X server.
#include "tests/support/WxOnDisplay.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/time.h>
#include <wx/utils.h>

namespace testsupport {

void WxOnDisplay::SetUp() {
    m_server = new XvfbServer(m_options);
    ASSERT_TRUE(m_server->Running()) << m_server->Error();
    m_display = new UseDisplay(m_server->Name());
    static char name[] = "vistrel-test";
    static char* argv[] = {name, nullptr};
    int argc = 1;
    // A plain GUI application unless the test brings the program's own.
    if (!wxApp::GetInstance() && !wxApp::GetInitializerFunction())
        wxApp::SetInstance(new wxApp);
    ASSERT_TRUE(wxEntryStart(argc, argv)) << "the toolkit did not start";
}

void WxOnDisplay::TearDown() {
    if (wxTheApp)
        wxEntryCleanup();
    delete m_display;
    delete m_server;
}

// Every suite that links this file runs on the toolkit, on a 640 x 480 screen.
auto* const g_environment = ::testing::AddGlobalTestEnvironment(new WxOnDisplay());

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
