// The window's shell.
#include "dialogs/WindowShell.h"

#include "dialogs/ChooserDialogs.h"
#include "dialogs/SaveTypeFollower.h"
#include "platform/shell/ConsoleShell.h"

#include <algorithm>
#include <wx/filedlg.h>
#include <wx/frame.h>
#include <wx/msgdlg.h>
#include <wx/progdlg.h>
#include <wx/statusbr.h>

std::string WildcardFromFilter(const std::string& filter) {
    std::string wildcard = filter;
    // The platform ends its pair list with two bars; wxWidgets wants none.
    while (!wildcard.empty() && wildcard.back() == '|')
        wildcard.pop_back();
    return wildcard;
}

WindowShell::WindowShell() = default;
WindowShell::~WindowShell() = default;

int WindowShell::MessageBox(const std::string& text, UINT) {
    wxMessageBox(text, "Vistrel", wxOK, m_frame);
    return IDOK;
}

// The buttons stand where Yes, No and Cancel would; Esc and the close box
// answer as the last one does.
std::optional<std::size_t> WindowShell::Ask(const std::string& text,
                                            const std::vector<std::string>& buttons) {
    if (buttons.size() < 2 || buttons.size() > 3)
        return std::nullopt;
    const bool three = buttons.size() == 3;
    wxMessageDialog dialog(m_frame, text, "Vistrel",
                           wxYES_NO | (three ? wxCANCEL : 0) | wxICON_QUESTION);
    const auto label = [&](std::size_t i) { return wxMessageDialog::ButtonLabel(buttons[i]); };
    if (three)
        dialog.SetYesNoCancelLabels(label(0), label(1), label(2));
    else
        dialog.SetYesNoLabels(label(0), label(1));
    switch (dialog.ShowModal()) {
    case wxID_YES:
        return 0;
    case wxID_NO:
        return 1;
    case wxID_CANCEL:
        return buttons.size() - 1;
    default:
        return std::nullopt;
    }
}

std::vector<std::string> FilterExtensions(const std::string& filter) {
    std::vector<std::string> extensions;
    std::size_t start = 0;
    for (int field = 0; start < filter.size(); ++field) {
        const std::size_t bar = filter.find('|', start);
        const std::string text =
            filter.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        if (field % 2 == 1) // a pattern, "*.avi"
            extensions.push_back(text.rfind("*.", 0) == 0 ? text.substr(2) : "");
        if (bar == std::string::npos || text.empty())
            break;
        start = bar + 1;
    }
    return extensions;
}

// With several types, the name and the type follow each other; the name
// chosen always has its type's extension (a name of no type's extension
// is kept as typed for the first type, as one without any gets it).
std::optional<std::string> WindowShell::SaveFileDialog(const platform::SaveFileRequest& request) {
    long style = wxFD_SAVE;
    if (request.flags & platform::OFN_OVERWRITEPROMPT)
        style |= wxFD_OVERWRITE_PROMPT;
    platform::SaveFolders& folders = platform::SaveFolders::Get();
    wxFileDialog dialog(m_frame, "Save As", wxString::FromUTF8(folders.InitialFolder(request.kind)),
                        request.initialName, WildcardFromFilter(request.filter), style);
    SaveTypeFollower types(dialog, FilterExtensions(request.filter));
    if (const int type = types.TypeOf(request.initialName); type >= 0)
        dialog.SetFilterIndex(type);
    if (dialog.ShowModal() != wxID_OK)
        return std::nullopt;
    const std::string path = dialog.GetPath().utf8_string();
    const int chosen = dialog.GetFilterIndex();
    const std::string saved = types.TypeOf(path) >= 0 || chosen <= 0
                                  ? platform::WithDefaultExtension(path, request.defaultExtension)
                                  : types.WithTypeOf(path, chosen);
    folders.Remember(request.kind, saved);
    return saved;
}

std::optional<platform::CompressorChoice>
WindowShell::ChooseCompressor(const std::string& title,
                              const std::vector<platform::CompressorOption>& options,
                              std::size_t initial) {
    return RunCompressorChooser(m_frame, title, options, initial);
}

std::optional<std::size_t>
WindowShell::ChooseAudioFormat(const std::string& title,
                               const std::vector<platform::AudioFormatOption>& options,
                               platform::AudioSources& sources) {
    return RunAudioFormatChooser(m_frame, title, options, sources);
}

// A dialog of its own over the window, with a Cancel button (and Esc);
// the status bar says it too.
bool WindowShell::Progress(const std::string& text, int percent) {
    const std::string line = text + " " + std::to_string(percent) + "%";
    SetStatusText(line);
    if (!m_progress)
        m_progress = std::make_unique<wxProgressDialog>(
            "Vistrel", line, 100, m_frame,
            wxPD_APP_MODAL | wxPD_CAN_ABORT | wxPD_ELAPSED_TIME | wxPD_REMAINING_TIME);
    // 100 would end the dialog by itself: it ends when the task does.
    return m_progress->Update(std::clamp(percent, 0, 99), line);
}

void WindowShell::EndProgress() {
    m_progress.reset();
}

void WindowShell::SetStatusText(const std::string& text) {
    wxStatusBar* bar = m_frame ? m_frame->GetStatusBar() : nullptr;
    if (!bar)
        return;
    bar->SetStatusText(text, 0);
    bar->Update();
}
