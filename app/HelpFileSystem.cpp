// Help books in wxWidgets' file system.
#include "app/HelpFileSystem.h"

#include "app/HelpArchive.h"

#include <wx/filename.h>
#include <wx/mstream.h>

namespace {

const wxString kProtocol = "chmlib";

// Pages are HTML whatever the system's type database says of ".htm" (some
// name it XHTML, which wxWidgets' HTML window would show as plain text).
wxString MimeType(const wxString& page) {
    const wxString ext = page.AfterLast('.').Lower();
    return ext == "htm" || ext == "html" ? wxString("text/html")
                                         : wxFileSystemHandler::GetMimeTypeFromExt(page);
}

} // namespace

void HelpFileSystem::Serve(const wxString& path, const std::shared_ptr<HelpArchive>& archive) {
    // The key is built just as Location builds the part before "#", since Find looks a book up by
    // that text.
    const wxString book = wxFileSystem::FileNameToURL(wxFileName(path));
    // Books no viewer holds any more are forgotten here.
    std::erase_if(s_books, [](const auto& entry) { return entry.second.expired(); });
    // The map holds a weak reference, so serving a book does not keep it open. Serving the same
    // path again replaces the earlier archive.
    s_books[book] = archive;
    // This question reaches CanOpen of a handler already added, which succeeds only for a
    // registered book. The entry must therefore be stored first, or each call would add another
    // handler.
    if (!wxFileSystem::HasHandlerForPath(Location(path, "/")))
        wxFileSystem::AddHandler(new HelpFileSystem);
}

wxString HelpFileSystem::Location(const wxString& path, const std::string& page) {
    return wxFileSystem::FileNameToURL(wxFileName(path)) + "#" + kProtocol + ":" +
           wxString::FromUTF8(page);
}

std::shared_ptr<HelpArchive> HelpFileSystem::Find(const wxString& location) {
    if (GetProtocol(location) != kProtocol)
        return nullptr;
    const auto book = s_books.find(GetLeftLocation(location));
    // The caller gets a share of the archive, which keeps it open during a read; null when its
    // last holder has gone.
    return book == s_books.end() ? nullptr : book->second.lock();
}

bool HelpFileSystem::CanOpen(const wxString& location) {
    return Find(location) != nullptr;
}

wxFSFile* HelpFileSystem::OpenFile(wxFileSystem&, const wxString& location) {
    const auto archive = Find(location);
    if (!archive)
        return nullptr;
    // The right part comes without the anchor, which the archive's file names do not have; the
    // anchor is handed on separately below.
    const wxString right = GetRightLocation(location);
    const auto data = archive->Read(HelpArchivePath(right.utf8_string()));
    if (!data)
        return nullptr;
    wxMemoryOutputStream bytes;
    bytes.Write(data->data(), data->size());
    // The input stream has its own copy of the bytes, so `bytes` and `data` may end here. The
    // wxFSFile owns that stream, and the caller owns the wxFSFile.
    return new wxFSFile(new wxMemoryInputStream(bytes),
                        GetLeftLocation(location) + "#" + kProtocol + ":" + right, MimeType(right),
                        GetAnchor(location), wxDateTime());
}
