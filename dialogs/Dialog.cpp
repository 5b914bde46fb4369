// Dialogs from templates, with data exchange.
#include "dialogs/Dialog.h"

#include "res/WxPictures.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/radiobut.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

// Turns a DialogTemplate into a modal wxDialog and moves values between its controls and the
// members of a derived class. DoModal creates the window and its controls, binds the buttons and
// calls OnInitDialog, which loads the members into the controls before the dialog shows. OK runs
// the same exchange the other way, through UpdateData and DoDataExchange, before the modal loop
// ends. GetDlgItem and the DDX functions reach the controls through m_window, which is set only
// during that run.
CDialog::CDialog(DialogTemplate dialogTemplate, wxWindow* parent)
    : m_template(std::move(dialogTemplate)), m_parent(parent) {}

wxWindow* CDialog::GetDlgItem(int id) const {
    return m_window ? m_window->FindWindow(id) : nullptr;
}

void CDialog::CreateControls() {
    for (const DialogControl& c : m_template.controls) {
        // Dialog units follow the window's font, so the conversion needs the live window.
        const wxPoint pos = m_window->ConvertDialogToPixels(wxPoint(c.x, c.y));
        const wxSize size = m_window->ConvertDialogToPixels(wxSize(c.width, c.height));
        const wxWindowID id = c.id >= 0 ? c.id : wxID_ANY;
        switch (c.kind) {
        case ControlKind::DefPushButton:
        case ControlKind::PushButton: {
            // The parent window owns its children and deletes them, so nothing here keeps or frees
            // the pointers.
            auto* b = new wxButton(m_window, id, c.text, pos, size);
            if (c.kind == ControlKind::DefPushButton)
                b->SetDefault();
            break;
        }
        case ControlKind::AutoRadioButton:
            // wxRB_GROUP starts a set of buttons that exclude each other, and the buttons created
            // after it join that set, so the template's order decides the grouping.
            new wxRadioButton(m_window, id, c.text, pos, size, c.group ? wxRB_GROUP : 0);
            break;
        case ControlKind::GroupBox:
            new wxStaticBox(m_window, id, c.text, pos, size);
            break;
        case ControlKind::AutoCheckBox:
            new wxCheckBox(m_window, id, c.text, pos, size);
            break;
        case ControlKind::Icon:
            // The control takes the icon's own size, as a dialog's icon does.
            new wxStaticBitmap(m_window, id, LoadResourceIcons(c.resource).GetIcon(32), pos);
            break;
        case ControlKind::Static: {
            // Ampersands show as they are: no mnemonics in static texts.
            auto* text = new wxStaticText(m_window, id, "", pos, size, wxST_NO_AUTORESIZE);
            text->SetLabelText(c.text);
            break;
        }
        }
    }
}

int CDialog::DoModal() {
    long style = wxCAPTION;
    if (m_template.systemMenu)
        style |= wxSYSTEM_MENU | wxCLOSE_BOX;
    wxDialog dialog(m_parent, wxID_ANY, m_template.caption, wxDefaultPosition, wxDefaultSize,
                    style);
    // Set before the calls below, because CreateControls and OnInitDialog work through it.
    m_window = &dialog;
    dialog.SetClientSize(dialog.ConvertDialogToPixels(wxSize(m_template.width, m_template.height)));
    CreateControls();
    BindDefaultButtons(dialog);
    dialog.CentreOnScreen();
    OnInitDialog();
    const int result = dialog.ShowModal() == IDOK ? IDOK : IDCANCEL;
    // The wxDialog is destroyed on return, so the pointer must not outlive it.
    m_window = nullptr;
    return result;
}

void CDialog::BindDefaultButtons(wxDialog& dialog) {
    // OK saves the controls into the members; Cancel, Esc and the close box
    // end the dialog without them, whether or not it has a Cancel button.
    dialog.Bind(
        wxEVT_BUTTON,
        [this, &dialog](wxCommandEvent&) {
            // Saving comes before EndModal, so the members hold the new values when DoModal
            // returns.
            UpdateData(TRUE);
            dialog.EndModal(IDOK);
        },
        IDOK);
    dialog.Bind(
        wxEVT_BUTTON, [&dialog](wxCommandEvent&) { dialog.EndModal(IDCANCEL); }, IDCANCEL);
    // The hook sees keys before the focused control does. Skip passes the others on; without it
    // they would never reach the controls.
    dialog.Bind(wxEVT_CHAR_HOOK, [&dialog](wxKeyEvent& event) {
        if (event.GetKeyCode() == WXK_ESCAPE)
            dialog.EndModal(IDCANCEL);
        else
            event.Skip();
    });
    dialog.Bind(wxEVT_CLOSE_WINDOW, [&dialog](wxCloseEvent&) { dialog.EndModal(IDCANCEL); });
}

void CDialog::DoDataExchange(CDataExchange*) {}

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    // The first tab stop takes the focus.
    for (const DialogControl& c : m_template.controls) {
        // The search ends at the first tab stop even if its window is not found.
        if (c.tabStop) {
            if (wxWindow* w = GetDlgItem(c.id))
                w->SetFocus();
            break;
        }
    }
    return TRUE;
}

BOOL CDialog::UpdateData(BOOL bSaveAndValidate) {
    CDataExchange dx(this, bSaveAndValidate != 0);
    DoDataExchange(&dx);
    return TRUE;
}

void DDX_Radio(CDataExchange* pDX, int idc, int& value) {
    const std::vector<DialogControl>& controls = pDX->m_pDlgWnd->Template().controls;
    std::size_t first = 0;
    // If no control has this id, the loop below does not run and a save stores -1.
    while (first < controls.size() && controls[first].id != idc)
        ++first;
    int index = 0;
    int checked = -1;
    for (std::size_t i = first; i < controls.size(); ++i) {
        // The first button's own group flag is passed over. From Capture Full Screen in the
        // settings template, the walk covers three buttons and two group boxes and stops at Video
        // Only.
        if (i > first && controls[i].group)
            break;
        if (controls[i].kind != ControlKind::AutoRadioButton)
            continue;
        auto* radio = dynamic_cast<wxRadioButton*>(pDX->m_pDlgWnd->GetDlgItem(controls[i].id));
        if (radio) {
            if (pDX->m_bSaveAndValidate) {
                if (radio->GetValue())
                    checked = index;
            } else {
                radio->SetValue(index == value);
            }
        }
        // Counted even when the window is missing, so the numbers stay tied to the template.
        ++index;
    }
    if (pDX->m_bSaveAndValidate)
        value = checked;
}

void DDX_Check(CDataExchange* pDX, int idc, BOOL& value) {
    auto* box = dynamic_cast<wxCheckBox*>(pDX->m_pDlgWnd->GetDlgItem(idc));
    if (!box)
        return;
    if (pDX->m_bSaveAndValidate)
        value = box->GetValue() ? 1 : 0;
    else
        box->SetValue(value != 0);
}
