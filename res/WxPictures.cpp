// The embedded pictures, decoded by the toolkit's BMP and ICO readers.
#include "res/WxPictures.h"

#include "res/Pictures.h"
#include "res/Resource.h"

#include <wx/imagbmp.h>
#include <wx/image.h>
#include <wx/mstream.h>

namespace {

// Turns embedded resource bytes into the toolkit's pictures through in-memory streams. Single
// bitmaps and the toolbar strip share one BMP decoding step; icons go through the ICO reader,
// registered before the first decode. Missing bytes give an invalid bitmap, an empty bundle or an
// empty vector.
constexpr int kButtonSize = 32;

// The BMP reader is always there; the ICO reader only after it was added.
void AddIconReader() {
    if (!wxImage::FindHandler(wxBITMAP_TYPE_ICO))
        wxImage::AddHandler(new wxICOHandler);
}

wxImage DecodeBitmap(int id) {
    const auto bytes = ResourceBitmap(id);
    wxImage image;
    if (bytes.empty())
        return image;
    // The stream reads `bytes` in place without copying, so `bytes` must outlive it.
    wxMemoryInputStream stream(bytes.data(), bytes.size());
    image.LoadFile(stream, wxBITMAP_TYPE_BMP);
    return image;
}

} // namespace

wxBitmap LoadResourceBitmap(int id) {
    const wxImage image = DecodeBitmap(id);
    return image.IsOk() ? wxBitmap(image) : wxBitmap();
}

wxIconBundle LoadResourceIcons(int id) {
    const auto bytes = ResourceIcon(id);
    if (bytes.empty())
        return wxIconBundle();
    AddIconReader();
    wxMemoryInputStream stream(bytes.data(), bytes.size());
    return wxIconBundle(stream, wxBITMAP_TYPE_ICO);
}

std::vector<wxBitmap> LoadToolbarImages() {
    const wxImage strip = DecodeBitmap(IDR_MAINFRAME);
    std::vector<wxBitmap> images;
    if (!strip.IsOk())
        return images;
    // A strip 256 wide gives x = 0 to 224, eight pieces; a remainder narrower than 32 is dropped.
    for (int x = 0; x + kButtonSize <= strip.GetWidth(); x += kButtonSize)
        images.emplace_back(strip.GetSubImage(wxRect(x, 0, kButtonSize, kButtonSize)));
    return images;
}
