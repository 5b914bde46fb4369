// The About box.
#include "dialogs/AboutDlg.h"

#include "res/Resource.h"
#include "res/Version.h"

#include <string>

namespace {

// Describes a fixed dialog as data: the function fills a template with an icon, text lines and an
// OK button, and the constructor hands it to CDialog, which creates the controls when DoModal
// runs.
DialogTemplate AboutTemplate() {
    using K = ControlKind;
    DialogTemplate t{IDD_ABOUTBOX, "About Morvane", 166, 158, true, {}};
    t.controls.push_back({K::Icon, -1, "", 11, 17, 20, 20, false, false, IDR_MAINFRAME});
    t.controls.push_back({K::Static, -1, "Vistrel  Version 2.0", 40, 16, 111, 8, true});
    t.controls.push_back(
        {K::Static, -1, std::string(kProductName) + " " + kProductVersion, 40, 28, 111, 8});
    const char* about[] = {"Records the screen into AVI", "movies, with sound, and takes",
                           "still pictures as BMP files."};
    // Each line sits 10 dialog units below the last, at y 48, 58 and 68.
    for (int line = 0; line < 3; ++line)
        t.controls.push_back({K::Static, -1, about[line], 40, 48 + 10 * line, 120, 8});
    t.controls.push_back({K::DefPushButton, IDOK, "OK", 57, 127, 50, 14, true, true});
    return t;
}

} // namespace

CAboutDlg::CAboutDlg(wxWindow* parent) : CDialog(AboutTemplate(), parent) {}
