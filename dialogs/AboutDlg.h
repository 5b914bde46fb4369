// The About box on template 100: the program's icon, its name and version, OK.
#pragma once

#include "dialogs/Dialog.h"

class wxWindow;

class CAboutDlg : public CDialog {
public:
    explicit CAboutDlg(wxWindow* parent = nullptr);
};
