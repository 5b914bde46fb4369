// The capture document.
#include "capture/VistrelDoc.h"

wxIMPLEMENT_DYNAMIC_CLASS(CVistrelDoc, wxDocument);

bool CVistrelDoc::OnNewDocument() {
    if (!wxDocument::OnNewDocument())
        return false;
    SetTitle("");
    return true;
}

bool CVistrelDoc::DoOpenDocument(const wxString&) {
    return true;
}

bool CVistrelDoc::DoSaveDocument(const wxString&) {
    return true;
}
