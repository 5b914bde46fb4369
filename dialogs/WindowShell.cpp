// The window's shell.
#include "dialogs/WindowShell.h"

#include "dialogs/ChooserDialogs.h"
#include "platform/shell/ConsoleShell.h"

#include <wx/filedlg.h>
#include <wx/frame.h>
#include <wx/msgdlg.h>
#include <wx/statusbr.h>

std::string WildcardFromFilter(const std::string& filter) {
    std::string wildcard = filter;
    // The platform ends its pair list with two bars; wxWidgets wants none.
    while (!wildcard.empty() && wildcard.back() == '|')
        wildcard.pop_back();
    return wildcard;
}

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

std::optional<std::string> WindowShell::SaveFileDialog(const platform::SaveFileRequest& request) {
    long style = wxFD_SAVE;
    if (request.flags & platform::OFN_OVERWRITEPROMPT)
        style |= wxFD_OVERWRITE_PROMPT;
    wxFileDialog dialog(m_frame, "Save As", "", request.initialName,
                        WildcardFromFilter(request.filter), style);
    if (dialog.ShowModal() != wxID_OK)
        return std::nullopt;
    return platform::WithDefaultExtension(dialog.GetPath().ToStdString(), request.defaultExtension);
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

void WindowShell::SetStatusText(const std::string& text) {
    wxStatusBar* bar = m_frame ? m_frame->GetStatusBar() : nullptr;
    if (!bar)
        return;
    bar->SetStatusText(text, 0);
    bar->Update();
}
