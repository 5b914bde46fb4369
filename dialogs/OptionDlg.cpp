// The capture settings dialog on template 130.
#include "dialogs/OptionDlg.h"

namespace {

// Describes the settings dialog as a template and ties three members to its two radio groups and
// its check box. The base class drives the exchange: DoDataExchange loads the members into the
// controls as the dialog opens and stores them back on OK, so after Cancel they keep their old
// values.
DialogTemplate SettingsTemplate() {
    using K = ControlKind;
    return DialogTemplate{
        IDD_CAPTURE_SETTINGS,
        "Cature Settings Dialog",
        272,
        118,
        false,
        {
            {K::DefPushButton, IDOK, "OK", 39, 97, 50, 14, false, true},
            {K::PushButton, IDCANCEL, "Cancel", 187, 97, 50, 14, false, true},
            {K::AutoRadioButton, IDC_CAPTURE_FULLSCREEN, "Capture Full Screen", 39, 38, 78, 10,
             true},
            {K::AutoRadioButton, IDC_CAPTURE_AREA, "Capture Area", 39, 54, 57, 10},
            {K::AutoRadioButton, IDC_CAPTURE_WINDOW, "Capture Window", 39, 70, 69, 10},
            {K::GroupBox, -1, "Screen Capture Options", 21, 23, 112, 68},
            {K::GroupBox, -1, "Video Capture options", 140, 22, 112, 44},
            {K::AutoRadioButton, IDC_VIDEO_ONLY, "Video Only", 151, 36, 50, 10, true},
            {K::AutoRadioButton, IDC_VIDEO_AUDIO, "Video + Audio", 151, 49, 60, 10},
            {K::AutoCheckBox, IDC_INCLUDE_CURSOR, "Include mouse Pointer", 153, 75, 86, 10, false,
             true},
        }};
}

} // namespace

COptionDlg::COptionDlg(wxWindow* parent) : CDialog(SettingsTemplate(), parent) {}

void COptionDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    // The modes are positions within a group, not control ids: 0, 1 and 2 stand for full screen,
    // area and window, so reordering the buttons changes their meaning.
    DDX_Radio(pDX, IDC_CAPTURE_FULLSCREEN, m_nCaptureMode);
    DDX_Radio(pDX, IDC_VIDEO_ONLY, m_nAudioMode);
    DDX_Check(pDX, IDC_INCLUDE_CURSOR, m_bIncludeCursor);
}

BOOL COptionDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    return TRUE;
}
