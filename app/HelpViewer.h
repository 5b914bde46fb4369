// The help viewer: a frame owned by the main frame with the book's contents
// on the left and the page on the right, reading the compiled help file
// through libchm.
#pragma once

#include "app/HelpContents.h"

#include <memory>
#include <wx/frame.h>

class HelpArchive;
class wxHtmlLinkEvent;
class wxHtmlWindow;
class wxTreeCtrl;
class wxTreeEvent;
class wxTreeItemId;

class HelpViewer : public wxFrame {
public:
    HelpViewer(wxWindow* owner, const wxString& path, std::shared_ptr<HelpArchive> archive,
               const std::vector<HelpTopic>& topics, const std::string& defaultTopic);

    const wxString& Path() const { return m_path; }
    // Shows a page of the book ("/page.htm#part").
    void ShowTopic(const std::string& page);
    void ShowDefaultTopic() { ShowTopic(m_defaultTopic); }

private:
    void FillContents(const std::vector<HelpTopic>& topics);
    void BindEvents();
    void OnCloseKey(wxCommandEvent& event);
    void OnSelectTopic(wxTreeEvent& event);
    void OnLink(wxHtmlLinkEvent& event);
    // Selects the contents entry of the page shown, without loading it again.
    void SelectShownTopic();
    wxString Shows(const wxTreeItemId& item, bool withAnchor) const;
    wxTreeItemId FindTopic(const wxTreeItemId& from, const wxString& location,
                           bool withAnchor) const;

    const wxString m_path;
    const std::shared_ptr<HelpArchive> m_archive;
    const std::string m_defaultTopic;
    wxTreeCtrl* m_contents = nullptr;
    wxHtmlWindow* m_page = nullptr;
    bool m_selecting = false;
};

// Opens the help file's default topic in a viewer owned by `owner`;
// nullptr when the file cannot be shown (missing, unreadable, not a help file).
wxFrame* HtmlHelp(wxWindow* owner, const wxString& path);
