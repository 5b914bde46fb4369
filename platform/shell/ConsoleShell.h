// The shell of the command line: messages go to standard error, and the
// prompts are answered from the options the person gave.
#pragma once

#include "platform/shell/Shell.h"

#include <functional>
#include <mutex>

namespace platform {

struct ConsoleAnswers {
    std::string compressor = "h264rgb";     // short name of the codec
    std::optional<int> quality;             // the codec's default when absent
    std::optional<AudioFormatOption> audio; // cancels the audio chooser when absent
    std::string saveAs;                     // answers the save dialog once; cancels it when empty
    // How many times the person has asked to stop so far (signals): one
    // asked for while a long task runs stops it.
    std::function<int()> stopRequests;
};

class ConsoleShell : public Shell {
public:
    ConsoleShell() = default;
    explicit ConsoleShell(ConsoleAnswers answers) : m_answers(std::move(answers)) {}

    int MessageBox(const std::string& text, UINT type) override;
    // No one answers on a command line: the question is printed, unanswered.
    std::optional<std::size_t> Ask(const std::string& text,
                                   const std::vector<std::string>& buttons) override;
    std::optional<std::string> SaveFileDialog(const SaveFileRequest& request) override;
    std::optional<CompressorChoice> ChooseCompressor(const std::string& title,
                                                     const std::vector<CompressorOption>& options,
                                                     std::size_t initial) override;
    std::optional<std::size_t> ChooseAudioFormat(const std::string& title,
                                                 const std::vector<AudioFormatOption>& options,
                                                 AudioSources& sources) override;
    void SetStatusText(const std::string& text) override;
    bool Progress(const std::string& text, int percent) override;
    void EndProgress() override;
    // How many message boxes were shown: a command-line run fails when any was.
    int MessagesShown() const;

private:
    ConsoleAnswers m_answers;
    bool m_saveAnswered = false;
    mutable std::mutex m_mutex;
    int m_messages = 0;
    std::string m_lastStatus;
    std::optional<int> m_stopsBefore; // the stop requests when the task began
};

// `name` with "." and `extension` appended when its last path element has no
// extension of its own, as a save dialog does.
std::string WithDefaultExtension(const std::string& name, const std::string& extension);

} // namespace platform
