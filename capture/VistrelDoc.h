// The capture document: owner of the whole capture state. It stores nothing
// and loads nothing; it holds the selection window with the last still
// picture, the recording session and the settings chosen last.
#pragma once

#include "capture/CaptureVideo.h"
#include "capture/CaptureWnd.h"
#include "dialogs/OptionDlg.h"
#include "platform/Modes.h"

#include <wx/docview.h>

class CVistrelDoc : public wxDocument {
public:
    CVistrelDoc() = default;

    bool OnNewDocument() override;
    // The document has no file format: opening or saving reads and writes
    // nothing (opening checks that the file can be read).
    bool DoOpenDocument(const wxString& file) override;
    bool DoSaveDocument(const wxString& file) override;
    bool IsModified() const override { return false; }

    COptionDlg m_optionDlg;
    CCaptureWnd m_captureWnd;
    CCaptureVideo m_captureVideo;
    int m_nCaptureMode = CAPTURE_FULLSCREEN;
    int m_nAudioMode = AUDIO_OFF;

private:
    wxDECLARE_DYNAMIC_CLASS(CVistrelDoc);
};
