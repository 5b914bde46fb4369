// The capture view's drawing: the gray area and the still picture.
#include "capture/StillImage.h"
#include "capture/VistrelCanvas.h"
#include "capture/VistrelView.h"

#include <wx/dc.h>
#include <wx/dcmemory.h>
#include <wx/image.h>

void CVistrelView::OnDraw(wxDC* dc) {
    // The canvas is made before the initial update sets the document, so a paint can come first.
    if (!m_pDoc)
        return;
    dc->SetBrush(wxBrush(wxColour(128, 128, 128)));
    dc->SetPen(*wxBLACK_PEN);
    const wxSize client = m_canvas ? m_canvas->GetClientSize() : dc->GetSize();
    CCaptureWnd& cw = m_pDoc->m_captureWnd;
    if (cw.m_bHaveImage != 1) {
        dc->DrawRectangle(0, 0, client.x, client.y);
        if (m_canvas)
            m_canvas->SetScrollSizes(100, 100);
        return;
    }
    m_nImageWidth = cw.m_ptEnd.x - cw.m_ptStart.x;
    m_nImageHeight = cw.m_ptEnd.y - cw.m_ptStart.y;
    // The larger of window and picture, so that the gray also reaches what is scrolled out of
    // view.
    dc->DrawRectangle(0, 0, std::max(client.x, m_nImageWidth), std::max(client.y, m_nImageHeight));
    const wxImage image = StillImage(static_cast<HBITMAP>(cw.m_bitmap.GetSafeHandle()));
    if (image.IsOk()) {
        wxBitmap picture(image);
        wxMemoryDC memory(picture);
        // Limited to what both sizes share: a selection 800 wide with a bitmap of 780 copies 780
        // columns and leaves 20 gray.
        dc->Blit(0, 0, std::min(m_nImageWidth, picture.GetWidth()),
                 std::min(m_nImageHeight, picture.GetHeight()), &memory, 0, 0);
    }
    if (m_canvas)
        m_canvas->SetScrollSizes(m_nImageWidth, m_nImageHeight);
}
