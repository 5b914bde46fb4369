// The view's window.
#include "capture/VistrelCanvas.h"

#include "capture/VistrelView.h"

CVistrelCanvas::CVistrelCanvas(CVistrelView* view, wxWindow* parent)
    : wxScrolledWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                       wxHSCROLL | wxVSCROLL | wxFULL_REPAINT_ON_RESIZE),
      m_view(view) {
    // The toolkit then erases nothing before a paint, so the view's drawing must cover the whole
    // window itself.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_LEFT_UP, &CVistrelCanvas::OnLeftUp, this);
}

CVistrelCanvas::~CVistrelCanvas() {
    if (m_view)
        m_view->ForgetCanvas();
}

void CVistrelCanvas::SetScrollSizes(int width, int height) {
    // The view calls this from its own drawing, so an unchanged size must not set the scrolling up
    // again at each paint.
    if (m_total == wxSize(width, height))
        return;
    m_total = wxSize(width, height);
    // A step of 0 would turn scrolling off, so a width of 50 still steps by 1.
    SetScrollRate(std::max(1, width / 100), std::max(1, height / 100));
    SetVirtualSize(m_total);
}

void CVistrelCanvas::OnDraw(wxDC& dc) {
    if (m_view)
        m_view->OnDraw(&dc);
}

void CVistrelCanvas::OnLeftUp(wxMouseEvent& event) {
    if (m_view)
        m_view->OnLButtonUp(0, CPoint(event.GetX(), event.GetY()));
    event.Skip();
}
