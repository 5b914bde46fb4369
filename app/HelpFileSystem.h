// Serves the files of open help books to wxWidgets' file system, so that an
// HTML window loads their pages, images and links between pages.
//
// A book's files have locations of the form
//   file:///path/to/book.chm#chmlib:/page.htm
// and only books that a viewer has opened are served.
#pragma once

#include <map>
#include <memory>
#include <wx/filesys.h>

class HelpArchive;

class HelpFileSystem : public wxFileSystemHandler {
public:
    // Makes `archive`, read from `path`, reachable for as long as someone
    // holds it; adds the handler to wxWidgets' file system once.
    static void Serve(const wxString& path, const std::shared_ptr<HelpArchive>& archive);
    // The location of a page ("/page.htm#part") of the book at `path`.
    static wxString Location(const wxString& path, const std::string& page);

    bool CanOpen(const wxString& location) override;
    wxFSFile* OpenFile(wxFileSystem& fs, const wxString& location) override;

private:
    static std::shared_ptr<HelpArchive> Find(const wxString& location);

    static inline std::map<wxString, std::weak_ptr<HelpArchive>> s_books;
};
