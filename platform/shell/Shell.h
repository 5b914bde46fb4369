// The prompts that Vistrel shows a person: message boxes, the save dialog,
// the compressor and audio-format choosers and the status pane.
//
// One interface with three implementations: the window's dialogs, the console
// (answers given on the command line, messages on standard error), and a
// scripted one that tests fill with answers and read back.
#pragma once

#include "platform/Records.h"
#include "platform/Results.h"
#include "platform/shell/SaveFolders.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace platform {

constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;

struct SaveFileRequest {
    std::string filter;           // "AVI movie|*.avi|MP4 video|*.mp4||"
    std::string defaultExtension; // "avi", added to a name typed without one
    std::string initialName;      // "myvideo.avi"
    DWORD flags = 0;
    SaveKind kind = SaveKind::Other; // the folder it opens in: see SaveFolders
};

struct CompressorOption {
    std::string name;        // short name used on the command line, "h264rgb"
    std::string description; // what the chooser lists
    bool hasQuality = false;
    int defaultQuality = 0; // 0..10000 where the codec has a quality
};

struct CompressorChoice {
    std::size_t index = 0; // into the offered options
    int quality = 0;
};

struct AudioFormatOption {
    DWORD samplesPerSec = 0;
    WORD bitsPerSample = 0;
    WORD channels = 0;
};

// The sound sources the audio chooser offers, and the one chosen (an index
// into `names`; on the way in, the one chosen last).
struct AudioSources {
    std::vector<std::string> names;
    std::size_t chosen = 0;
};

class Shell {
public:
    virtual ~Shell() = default;

    // A modal message box with the given text; returns the button pressed.
    virtual int MessageBox(const std::string& text, UINT type) = 0;
    // A modal question with buttons of its own (two or three); the index of
    // the one pressed, or nothing when the box was closed without one.
    virtual std::optional<std::size_t> Ask(const std::string& text,
                                           const std::vector<std::string>& buttons) = 0;
    // The full path chosen, or nothing when the person cancelled.
    virtual std::optional<std::string> SaveFileDialog(const SaveFileRequest& request) = 0;
    // The compressor chosen among `options`, starting on `initial`, or
    // nothing when cancelled.
    virtual std::optional<CompressorChoice>
    ChooseCompressor(const std::string& title, const std::vector<CompressorOption>& options,
                     std::size_t initial) = 0;
    // The index of the audio format chosen among `options`, or nothing when
    // cancelled; the source is chosen in `sources` along with it.
    virtual std::optional<std::size_t>
    ChooseAudioFormat(const std::string& title, const std::vector<AudioFormatOption>& options,
                      AudioSources& sources) = 0;
    // The text of the status bar's message pane, shown at once.
    virtual void SetStatusText(const std::string& text) = 0;
    // How far a long task has come ("Saving MP4 video", 0 to 100), with a
    // way for the person to stop it: false once they have asked to. The
    // first call shows it, EndProgress takes it away.
    virtual bool Progress(const std::string& text, int percent);
    virtual void EndProgress() {}
};

// The shell the program talks to; a console shell until one is installed.
Shell& CurrentShell();
// Installs `shell` (not owned; null restores the console shell) and returns
// the one installed before.
Shell* SetCurrentShell(Shell* shell);

// Restores the previous shell when it goes out of scope.
class ScopedShell {
public:
    explicit ScopedShell(Shell& shell) : m_previous(SetCurrentShell(&shell)) {}
    ~ScopedShell() { SetCurrentShell(m_previous); }
    ScopedShell(const ScopedShell&) = delete;
    ScopedShell& operator=(const ScopedShell&) = delete;

private:
    Shell* m_previous;
};

} // namespace platform

// The framework's message box, captioned with the program's name.
int AfxMessageBox(LPCTSTR text, UINT type = MB_OK);
