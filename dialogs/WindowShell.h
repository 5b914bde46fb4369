// The shell of the window: prompts as real dialogs owned by the main frame,
// and the status bar's message pane.
#pragma once

#include "platform/shell/Shell.h"

#include <memory>

class wxFrame;
class wxProgressDialog;

class WindowShell : public platform::Shell {
public:
    WindowShell();
    ~WindowShell() override;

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
    bool Progress(const std::string& text, int percent) override;
    void EndProgress() override;

private:
    wxFrame* m_frame = nullptr;
    std::unique_ptr<wxProgressDialog> m_progress;
};

// "AVI movie|*.avi||" in the form wxWidgets' file dialogs take.
std::string WildcardFromFilter(const std::string& filter);
// Each type's extension of such a filter, in its order ("avi"...).
std::vector<std::string> FilterExtensions(const std::string& filter);
