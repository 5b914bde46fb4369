// The view's window: a scrollable surface on which the view draws, and
// whose left-button releases reach the view.
#pragma once

#include <wx/scrolwin.h>

class CVistrelView;

class CVistrelCanvas : public wxScrolledWindow {
public:
    CVistrelCanvas(CVistrelView* view, wxWindow* parent);
    ~CVistrelCanvas() override;

    // The view is deleted when the document closes, before its frame and this
    // canvas are; paints that come in between show nothing.
    void ForgetView() { m_view = nullptr; }

    // The total size in pixels, with line and page steps of a hundredth and
    // a tenth of it.
    void SetScrollSizes(int width, int height);
    void OnDraw(wxDC& dc) override;

private:
    void OnLeftUp(wxMouseEvent& event);

    CVistrelView* m_view;
    wxSize m_total;
};
