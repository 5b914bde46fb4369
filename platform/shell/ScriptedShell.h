// A shell for tests: it answers prompts from queues that the test fills and
// records everything that was shown. An empty queue answers with "cancel".
#pragma once

#include "platform/shell/Shell.h"

#include <deque>
#include <functional>
#include <mutex>

namespace platform {

class ScriptedShell : public Shell {
public:
    int MessageBox(const std::string& text, UINT type) override;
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
    // Shown as status texts ("Saving MP4 video 42%"); stops where asked.
    bool Progress(const std::string& text, int percent) override;
    void EndProgress() override;
    // Answers, used in order.
    void AnswerSave(std::optional<std::string> path);
    // By the button's label; nothing closes the box.
    void AnswerQuestion(std::optional<std::string> button);
    // By short name; a name that is not offered answers with "cancel".
    void AnswerCompressor(std::optional<std::string> name, std::optional<int> quality = {});
    void AnswerAudioFormat(std::optional<AudioFormatOption> format);
    // The source the next audio chooser picks along with its format.
    void AnswerAudioSource(const std::string& name);
    // The person stops the next long task once it reaches `percent`.
    void StopProgressAt(int percent);

    // What was shown, in order.
    std::vector<std::string> Messages() const;
    std::vector<std::string> Questions() const;
    std::vector<std::string> StatusTexts() const;
    // How often a progress was taken away.
    int ProgressesEnded() const;
    std::vector<SaveFileRequest> SaveRequests() const;
    std::vector<std::string> CompressorTitles() const;
    std::vector<std::vector<CompressorOption>> CompressorOffers() const;
    std::vector<std::vector<AudioFormatOption>> AudioOffers() const;
    // The sources each audio chooser offered.
    std::vector<std::vector<std::string>> AudioSourceOffers() const;
    void Clear();

    // Called with each message as it is shown, while the box would be up;
    // tests use it to act during a modal box (timer ticks, say).
    std::function<void(const std::string&)> onMessage;

private:
    struct CompressorAnswer {
        std::optional<std::string> name;
        std::optional<int> quality;
    };

    mutable std::mutex m_mutex;
    std::deque<std::optional<std::string>> m_saveAnswers;
    std::deque<std::optional<std::string>> m_questionAnswers;
    std::vector<std::string> m_questions;
    std::deque<CompressorAnswer> m_compressorAnswers;
    std::deque<std::optional<AudioFormatOption>> m_audioAnswers;
    std::vector<std::string> m_messages;
    std::vector<std::string> m_status;
    std::vector<SaveFileRequest> m_saveRequests;
    std::vector<std::string> m_compressorTitles;
    std::vector<std::vector<CompressorOption>> m_compressorOffers;
    std::vector<std::vector<AudioFormatOption>> m_audioOffers;
    std::vector<std::vector<std::string>> m_audioSourceOffers;
    std::string m_audioSourceAnswer;
    std::optional<int> m_stopAt;
    int m_progressesEnded = 0;
};

} // namespace platform
