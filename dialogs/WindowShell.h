// The shell of the window: prompts as real dialogs owned by the main frame,
// and the status bar's message pane.
#pragma once

#include "platform/shell/Shell.h"

class wxFrame;

class WindowShell : public platform::Shell {
public:
    // The frame that owns the dialogs and carries the status bar; may be null.
    void SetFrame(wxFrame* frame) { m_frame = frame; }

    int MessageBox(const std::string& text, UINT type) override;
    std::optional<std::size_t> Ask(const std::string& text,
                                   const std::vector<std::string>& buttons) override;
    std::optional<std::string> SaveFileDialog(const platform::SaveFileRequest& request) override;
    std::optional<platform::CompressorChoice>
    ChooseCompressor(const std::string& title,
                     const std::vector<platform::CompressorOption>& options,
                     std::size_t initial) override;
    std::optional<std::size_t>
    ChooseAudioFormat(const std::string& title,
                      const std::vector<platform::AudioFormatOption>& options,
                      platform::AudioSources& sources) override;
    void SetStatusText(const std::string& text) override;

private:
    wxFrame* m_frame = nullptr;
};

// "AVI files|*.avi||" in the form wxWidgets' file dialogs take.
std::string WildcardFromFilter(const std::string& filter);
