// The peer of the start-up benchmark: the least a wxWidgets program on GTK
// does to show a 512 x 512 frame, and with --timer a 67 ms timer whose ticks
// do nothing, so that the toolkit's own cost of such a timer is seen apart.
#include <cstring>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/timer.h>

namespace {

class BareApp : public wxApp {
public:
    bool OnInit() override {
        auto* frame =
            new wxFrame(nullptr, wxID_ANY, "bare wx frame", wxDefaultPosition, wxSize(512, 512));
        for (int i = 1; i < argc; ++i)
            if (wxString(argv[i]) == "--timer")
                m_timer.Start(67);
        m_timer.Bind(wxEVT_TIMER, [](wxTimerEvent&) {});
        frame->Show();
        return true;
    }

private:
    wxTimer m_timer;
};

} // namespace

wxIMPLEMENT_APP(BareApp);
