// Dialogs in the framework's shape: a template of controls placed in dialog
// units, data exchange between controls and members (DDX_Radio, DDX_Check),
// and DoModal. The window exists only while DoModal runs, so the object
// keeps its members between runs.
#pragma once

#include "platform/Records.h"
#include "platform/Results.h"

#include <string>
#include <vector>

class wxDialog;
class wxWindow;
class CDialog;

enum class ControlKind {
    DefPushButton,
    PushButton,
    AutoRadioButton,
    GroupBox,
    AutoCheckBox,
    Icon,
    Static
};

struct DialogControl {
    ControlKind kind;
    int id; // -1: none
    std::string text;
    int x, y, width, height; // dialog units
    bool group = false;      // starts a group
    bool tabStop = false;
    int resource = 0; // the icon of an icon control
};

struct DialogTemplate {
    int id;
    std::string caption;
    int width, height; // dialog units
    bool systemMenu = false;
    std::vector<DialogControl> controls; // in template order: tab and group order
};

class CDataExchange {
public:
    CDataExchange(CDialog* dialog, bool save) : m_pDlgWnd(dialog), m_bSaveAndValidate(save) {}
    CDialog* m_pDlgWnd;
    bool m_bSaveAndValidate;
};

class CDialog {
public:
    explicit CDialog(DialogTemplate dialogTemplate, wxWindow* parent = nullptr);
    virtual ~CDialog() = default;
    CDialog(const CDialog&) = delete;
    CDialog& operator=(const CDialog&) = delete;

    // Shows the dialog until OK (IDOK, members saved) or Cancel/Esc (IDCANCEL).
    int DoModal();

    // While DoModal runs: the window of a control, or null.
    wxWindow* GetDlgItem(int id) const;
    const DialogTemplate& Template() const { return m_template; }
    // The window while DoModal runs; for tests that drive it in-process.
    wxDialog* Window() const { return m_window; }

protected:
    virtual void DoDataExchange(CDataExchange* pDX);
    virtual BOOL OnInitDialog();
    BOOL UpdateData(BOOL bSaveAndValidate);

private:
    void CreateControls();
    void BindDefaultButtons(wxDialog& dialog);

    DialogTemplate m_template;
    wxWindow* m_parent;
    wxDialog* m_window = nullptr;
};

// The radio group that starts at `idc`: loading checks button number `value`
// and clears the others; saving sets `value` to the number of the checked
// one, or -1. Only radio buttons count, up to the next control that starts
// a group.
void DDX_Radio(CDataExchange* pDX, int idc, int& value);
// Loading checks the box when `value` is non-zero; saving stores 0 or 1.
void DDX_Check(CDataExchange* pDX, int idc, BOOL& value);
