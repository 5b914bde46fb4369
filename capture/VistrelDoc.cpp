// The capture document.
#include "capture/VistrelDoc.h"

wxIMPLEMENT_DYNAMIC_CLASS(CVistrelDoc, wxDocument);

bool CVistrelDoc::OnNewDocument() {
    if (!wxDocument::OnNewDocument())
        return false;
    // The toolkit names new documents; this one's title stays empty.
    SetTitle("");
    SetFilename("", true);
    return true;
}

bool CVistrelDoc::DoOpenDocument(const wxString&) {
    return true;
}

bool CVistrelDoc::DoSaveDocument(const wxString&) {
    return true;
}
