// The document manager of a single-document program: New and Open keep the
// one document (and the capture state it holds) and only rename it, and the
// recent-file list holds 4 entries.
#pragma once

#include <wx/docview.h>

class CDocManager : public wxDocManager {
public:
    CDocManager();

    wxFileHistory* OnCreateFileHistory() override;
    void OnFileNew(wxCommandEvent& event);
    void OnFileOpen(wxCommandEvent& event);

    // The first document: new, or opened from `file` when one is given.
    wxDocument* CreateFirstDocument(const wxString& file);
};

// The one document template: the capture document with its view.
void RegisterDocumentTemplate(wxDocManager& manager);
