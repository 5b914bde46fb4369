// The single-document manager.
#include "app/DocManager.h"

#include "capture/VistrelView.h"
#include "res/Resource.h"

#include <wx/app.h>
#include <wx/filedlg.h>

namespace {

// Accepts a null document, so callers can pass on the result of a failed creation. A document
// without a view of this type is left alone.
void InitialUpdate(wxDocument* doc) {
    if (auto* view = doc ? dynamic_cast<CVistrelView*>(doc->GetFirstView()) : nullptr)
        view->OnInitialUpdate();
}

} // namespace

void RegisterDocumentTemplate(wxDocManager& manager) {
    // The template enters itself into the manager's list, and the manager deletes it when it is
    // destroyed, so the pointer need not be kept.
    new wxDocTemplate(&manager, "Vistr Document", "*.*", "", "", "Vistrel.Document",
                      "Vistr Document", CLASSINFO(CVistrelDoc), CLASSINFO(CVistrelView));
}

CDocManager::CDocManager() {
    Bind(wxEVT_MENU, &CDocManager::OnFileNew, this, WxCommand(ID_FILE_NEW));
    Bind(wxEVT_MENU, &CDocManager::OnFileOpen, this, WxCommand(ID_FILE_OPEN));
    // Printing goes through the view's own drawing, print dialog first.
    Bind(wxEVT_MENU, &wxDocManager::OnPrint, this, WxCommand(ID_FILE_PRINT));
    Bind(wxEVT_MENU, &wxDocManager::OnPrint, this, WxCommand(ID_FILE_PRINT_DIRECT));
    Bind(wxEVT_MENU, &wxDocManager::OnPreview, this, WxCommand(ID_FILE_PRINT_PREVIEW));
}

wxFileHistory* CDocManager::OnCreateFileHistory() {
    return new wxFileHistory(4);
}

wxDocument* CDocManager::CreateFirstDocument(const wxString& file) {
    // An empty name makes a new document without asking for a file. With a name, wxDOC_SILENT
    // opens that file without showing a dialog. Null comes back when creation fails.
    wxDocument* doc = CreateDocument(file, file.empty() ? wxDOC_NEW : wxDOC_SILENT);
    InitialUpdate(doc);
    return doc;
}

void CDocManager::OnFileNew(wxCommandEvent&) {
    wxDocument* doc = GetCurrentDocument();
    // Only without a document is one created. Otherwise the same object is started anew and its
    // view updated again, so pointers to the document and view stay valid.
    if (!doc) {
        CreateFirstDocument("");
        return;
    }
    doc->OnNewDocument();
    InitialUpdate(doc);
}

void CDocManager::OnFileOpen(wxCommandEvent&) {
    wxFileDialog dialog(wxTheApp->GetTopWindow(), "Open", "", "", "All Files (*.*)|*", wxFD_OPEN);
    if (dialog.ShowModal() != wxID_OK)
        return;
    wxDocument* doc = GetCurrentDocument();
    // Unlike New, Open creates no document when there is none; the chosen file is then dropped and
    // does not enter the history.
    if (!doc)
        return;
    // The document reads nothing: opening only names it.
    if (doc->OnOpenDocument(dialog.GetPath()))
        AddFileToHistory(dialog.GetPath());
}
