// The program's embedded pictures, by resource id.
#include "res/Pictures.h"

#include "res/Embedded.h"
#include "res/Resource.h"

std::span<const unsigned char> ResourceBitmap(int id) {
    switch (id) {
    case IDB_SPLASH:
        return embedded::SplashBmp();
    // ResourceIcon answers to the same id, so the function called, not the id alone, decides
    // whether the strip or the icon comes back.
    case IDR_MAINFRAME:
        return embedded::ToolbarBmp();
    default:
        return {};
    }
}

std::span<const unsigned char> ResourceIcon(int id) {
    return id == IDR_MAINFRAME ? embedded::VistrelIco() : std::span<const unsigned char>();
}
