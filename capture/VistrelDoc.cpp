// The capture document.
#include "capture/VistrelDoc.h"

#include "platform/kernel/FileDescriptor.h"
#include "platform/kernel/Kernel.h"
#include "platform/shell/Shell.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

wxIMPLEMENT_DYNAMIC_CLASS(CVistrelDoc, wxDocument);

bool CVistrelDoc::OnNewDocument() {
    if (!wxDocument::OnNewDocument())
        return false;
    // The toolkit names new documents; this one's title stays empty.
    SetTitle("");
    SetFilename("", true);
    return true;
}

// Nothing is read, but the file must be one that can be read: a missing
// file, a folder or one without permission is said, and the document stays
// as it was (at start-up, the program ends).
bool CVistrelDoc::DoOpenDocument(const wxString& file) {
    const std::string path = file.utf8_string();
    const platform::FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    int error = fd.Valid() ? 0 : errno;
    struct stat st {};
    if (fd.Valid() && ::fstat(fd.Get(), &st) == 0 && S_ISDIR(st.st_mode))
        error = EISDIR;
    if (error == 0)
        return true;
    const std::string text =
        "The document " + path + " could not be opened: " + SystemErrorText(error) + ".";
    AfxMessageBox(text.c_str(), MB_OK);
    return false;
}

bool CVistrelDoc::DoSaveDocument(const wxString&) {
    return true;
}
