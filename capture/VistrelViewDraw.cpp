// The capture view's drawing: the gray area and the still picture.
#include "capture/VistrelCanvas.h"
#include "capture/VistrelView.h"
#include "platform/gdi/OwnedDC.h"

#include <wx/dc.h>
#include <wx/dcmemory.h>
#include <wx/image.h>

namespace {

// The still picture as the toolkit draws it: through 32-bit top-down rows.
wxBitmap ToolkitBitmap(HBITMAP bitmap) {
    BITMAP bm{};
    if (!GetObject(bitmap, sizeof bm, &bm) || bm.bmWidth <= 0 || bm.bmHeight <= 0)
        return wxBitmap();
    BITMAPINFO info{};
    info.bmiHeader = BITMAPINFOHEADER{40, bm.bmWidth, -bm.bmHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    std::vector<unsigned char> rows(std::size_t(bm.bmWidth) * std::size_t(bm.bmHeight) * 4);
    const int lines = GetDIBits(platform::gdi::OwnedDC::Display().get(), bitmap, 0,
                                UINT(bm.bmHeight), rows.data(), &info, DIB_RGB_COLORS);
    if (lines == 0)
        return wxBitmap();
    wxImage image(bm.bmWidth, bm.bmHeight, false);
    unsigned char* rgb = image.GetData();
    for (std::size_t i = 0, n = std::size_t(bm.bmWidth) * std::size_t(bm.bmHeight); i < n; ++i) {
        rgb[3 * i] = rows[4 * i + 2];
        rgb[3 * i + 1] = rows[4 * i + 1];
        rgb[3 * i + 2] = rows[4 * i];
    }
    return wxBitmap(image);
}

} // namespace

void CVistrelView::OnDraw(wxDC* dc) {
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
    dc->DrawRectangle(0, 0, std::max(client.x, m_nImageWidth), std::max(client.y, m_nImageHeight));
    wxBitmap picture = ToolkitBitmap(static_cast<HBITMAP>(cw.m_bitmap.GetSafeHandle()));
    if (picture.IsOk()) {
        wxMemoryDC memory(picture);
        dc->Blit(0, 0, std::min(m_nImageWidth, picture.GetWidth()),
                 std::min(m_nImageHeight, picture.GetHeight()), &memory, 0, 0);
    }
    if (m_canvas)
        m_canvas->SetScrollSizes(m_nImageWidth, m_nImageHeight);
}
