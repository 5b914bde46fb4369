// The capture settings: what Screen Capture takes, whether recordings carry
// sound, and whether the pointer is drawn into pictures and frames.
#pragma once

#include "dialogs/Dialog.h"

constexpr int IDD_CAPTURE_SETTINGS = 130;
constexpr int IDC_CAPTURE_FULLSCREEN = 1000;
constexpr int IDC_CAPTURE_AREA = 1001;
constexpr int IDC_CAPTURE_WINDOW = 1002;
constexpr int IDC_VIDEO_ONLY = 1004;
constexpr int IDC_VIDEO_AUDIO = 1005;
constexpr int IDC_INCLUDE_CURSOR = 1010;

class COptionDlg : public CDialog {
public:
    explicit COptionDlg(wxWindow* parent = nullptr);

    int m_nCaptureMode = 0;
    int m_nAudioMode = 0;
    BOOL m_bIncludeCursor = FALSE;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
};
