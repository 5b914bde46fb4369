// The scripted shell of the tests.
#include "platform/shell/ScriptedShell.h"

namespace platform {

// Plays the person in a test: a prompt is first recorded, then answered from what the test queued
// beforehand. The save, question, compressor and audio-format prompts each take the front entry of
// their own queue, so answers of one kind must be queued in the order their prompts will come,
// while the kinds do not affect each other. Records and queues share m_mutex, which is not
// recursive: nothing that locks it again may be called while it is held.
int ScriptedShell::MessageBox(const std::string& text, UINT) {
    {
        std::lock_guard lock(m_mutex);
        m_messages.push_back(text);
    }
    // The lock is already released, so the callback may read Messages or raise another box without
    // a deadlock.
    if (onMessage)
        onMessage(text);
    return IDOK;
}

std::optional<std::size_t> ScriptedShell::Ask(const std::string& text,
                                              const std::vector<std::string>& buttons) {
    std::lock_guard lock(m_mutex);
    m_questions.push_back(text);
    if (m_questionAnswers.empty())
        return std::nullopt;
    const auto answer = m_questionAnswers.front();
    m_questionAnswers.pop_front();
    // An empty answer skips the loop, and a label that matches no button runs off its end; both
    // close the box, and both have used up their entry. With buttons "Yes" and "No", the answer
    // "No" gives 1.
    for (std::size_t i = 0; answer && i < buttons.size(); ++i)
        if (buttons[i] == *answer)
            return i;
    return std::nullopt;
}

std::optional<std::string> ScriptedShell::SaveFileDialog(const SaveFileRequest& request) {
    std::lock_guard lock(m_mutex);
    m_saveRequests.push_back(request);
    if (m_saveAnswers.empty())
        return std::nullopt;
    // Copied, not referenced, since pop_front destroys the entry.
    auto answer = m_saveAnswers.front();
    m_saveAnswers.pop_front();
    return answer;
}

std::optional<CompressorChoice>
ScriptedShell::ChooseCompressor(const std::string& title,
                                const std::vector<CompressorOption>& options, std::size_t) {
    std::lock_guard lock(m_mutex);
    m_compressorTitles.push_back(title);
    m_compressorOffers.push_back(options);
    if (m_compressorAnswers.empty())
        return std::nullopt;
    const CompressorAnswer answer = m_compressorAnswers.front();
    m_compressorAnswers.pop_front();
    if (!answer.name)
        return std::nullopt;
    for (std::size_t i = 0; i < options.size(); ++i) {
        // Names must match exactly. When no quality was queued with the name, the option's own
        // default is returned.
        if (options[i].name == *answer.name)
            return CompressorChoice{i, answer.quality.value_or(options[i].defaultQuality)};
    }
    return std::nullopt;
}

std::optional<std::size_t>
ScriptedShell::ChooseAudioFormat(const std::string&, const std::vector<AudioFormatOption>& options,
                                 AudioSources& sources) {
    std::lock_guard lock(m_mutex);
    m_audioOffers.push_back(options);
    m_audioSourceOffers.push_back(sources.names);
    // A name that is not offered leaves `chosen` as the caller set it. The loop does not stop at a
    // match, so of two equal names the later one is chosen.
    for (std::size_t i = 0; i < sources.names.size(); ++i)
        if (sources.names[i] == m_audioSourceAnswer)
            sources.chosen = i;
    // The answer serves one chooser only, and is used up even when the format below is cancelled.
    m_audioSourceAnswer.clear();
    if (m_audioAnswers.empty())
        return std::nullopt;
    const auto answer = m_audioAnswers.front();
    m_audioAnswers.pop_front();
    if (!answer)
        return std::nullopt;
    // Rate, bits and channels must all agree: 48000 Hz, 16 bits, 2 channels does not pick an
    // option of 48000 Hz, 16 bits, 1 channel.
    for (std::size_t i = 0; i < options.size(); ++i) {
        const AudioFormatOption& o = options[i];
        if (o.samplesPerSec == answer->samplesPerSec && o.bitsPerSample == answer->bitsPerSample &&
            o.channels == answer->channels)
            return i;
    }
    return std::nullopt;
}

bool ScriptedShell::Progress(const std::string& text, int percent) {
    // Must come before the lock: it calls SetStatusText, which takes m_mutex itself.
    Shell::Progress(text, percent);
    std::lock_guard lock(m_mutex);
    if (!m_stopAt || percent < *m_stopAt)
        return true;
    // A stop works once. After StopProgressAt(50), a call with 40 returns true, one with 60
    // returns false, and the next returns true again.
    m_stopAt.reset();
    return false;
}

void ScriptedShell::EndProgress() {
    std::lock_guard lock(m_mutex);
    ++m_progressesEnded;
}

void ScriptedShell::StopProgressAt(int percent) {
    std::lock_guard lock(m_mutex);
    m_stopAt = percent;
}

int ScriptedShell::ProgressesEnded() const {
    std::lock_guard lock(m_mutex);
    return m_progressesEnded;
}

void ScriptedShell::SetStatusText(const std::string& text) {
    std::lock_guard lock(m_mutex);
    m_status.push_back(text);
}

void ScriptedShell::AnswerSave(std::optional<std::string> path) {
    std::lock_guard lock(m_mutex);
    m_saveAnswers.push_back(std::move(path));
}

void ScriptedShell::AnswerQuestion(std::optional<std::string> button) {
    std::lock_guard lock(m_mutex);
    m_questionAnswers.push_back(std::move(button));
}

void ScriptedShell::AnswerCompressor(std::optional<std::string> name, std::optional<int> quality) {
    std::lock_guard lock(m_mutex);
    m_compressorAnswers.push_back({std::move(name), quality});
}

void ScriptedShell::AnswerAudioFormat(std::optional<AudioFormatOption> format) {
    std::lock_guard lock(m_mutex);
    m_audioAnswers.push_back(format);
}

void ScriptedShell::AnswerAudioSource(const std::string& name) {
    std::lock_guard lock(m_mutex);
    m_audioSourceAnswer = name;
}

// This and the readers below return copies made under the lock, so a test can go through them
// while another thread adds more.
std::vector<std::string> ScriptedShell::Messages() const {
    std::lock_guard lock(m_mutex);
    return m_messages;
}

std::vector<std::string> ScriptedShell::Questions() const {
    std::lock_guard lock(m_mutex);
    return m_questions;
}

std::vector<std::string> ScriptedShell::StatusTexts() const {
    std::lock_guard lock(m_mutex);
    return m_status;
}

std::vector<SaveFileRequest> ScriptedShell::SaveRequests() const {
    std::lock_guard lock(m_mutex);
    return m_saveRequests;
}

std::vector<std::string> ScriptedShell::CompressorTitles() const {
    std::lock_guard lock(m_mutex);
    return m_compressorTitles;
}

std::vector<std::vector<CompressorOption>> ScriptedShell::CompressorOffers() const {
    std::lock_guard lock(m_mutex);
    return m_compressorOffers;
}

std::vector<std::vector<AudioFormatOption>> ScriptedShell::AudioOffers() const {
    std::lock_guard lock(m_mutex);
    return m_audioOffers;
}

std::vector<std::vector<std::string>> ScriptedShell::AudioSourceOffers() const {
    std::lock_guard lock(m_mutex);
    return m_audioSourceOffers;
}

void ScriptedShell::Clear() {
    std::lock_guard lock(m_mutex);
    m_messages.clear();
    m_questions.clear();
    m_status.clear();
    m_saveRequests.clear();
    m_compressorTitles.clear();
    m_compressorOffers.clear();
    m_audioOffers.clear();
    // A stop not yet reached is dropped, so it cannot end a later task.
    m_stopAt.reset();
    m_progressesEnded = 0;
}

} // namespace platform
