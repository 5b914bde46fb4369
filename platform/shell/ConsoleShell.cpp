// The command line's shell.
#include "platform/shell/ConsoleShell.h"

#include <cstdio>
#include <unistd.h>

namespace platform {

// Answers the program's prompts without waiting for a person: the save, compressor and audio
// prompts look in m_answers, and one with no fitting answer returns an empty optional, the same as
// a cancelled dialog. Messages and status texts go to standard error under m_mutex, which is not
// recursive, so a method holding it must not call another that locks it. Progress and EndProgress
// bracket one long task and share its stop count.
std::string WithDefaultExtension(const std::string& name, const std::string& extension) {
    const auto slash = name.find_last_of('/');
    const auto dot = name.find_last_of('.');
    // A dot in a folder's name does not count: in "out.d/movie" the dot is at 3 and the slash at
    // 5, so "avi" gives "out.d/movie.avi".
    const bool hasExtension =
        dot != std::string::npos && (slash == std::string::npos || dot > slash);
    if (hasExtension || extension.empty())
        return name;
    return name + "." + extension;
}

int ConsoleShell::MessageBox(const std::string& text, UINT) {
    std::lock_guard lock(m_mutex);
    ++m_messages;
    std::fprintf(stderr, "vistrel: %s\n", text.c_str());
    return IDOK;
}

std::optional<std::size_t> ConsoleShell::Ask(const std::string& text,
                                             const std::vector<std::string>&) {
    // The question counts in MessagesShown like any message. MessageBox takes the lock, so it must
    // not be held here.
    MessageBox(text, MB_OK);
    return std::nullopt;
}

std::optional<std::string> ConsoleShell::SaveFileDialog(const SaveFileRequest& request) {
    // The name on the command line is the one answer: asked again (after a
    // failed save), the console declines rather than failing forever.
    std::lock_guard lock(m_mutex);
    if (m_answers.saveAs.empty() || m_saveAnswered)
        return std::nullopt;
    m_saveAnswered = true;
    return WithDefaultExtension(m_answers.saveAs, request.defaultExtension);
}

std::optional<CompressorChoice>
ConsoleShell::ChooseCompressor(const std::string&, const std::vector<CompressorOption>& options,
                               std::size_t) {
    for (std::size_t i = 0; i < options.size(); ++i) {
        if (options[i].name == m_answers.compressor)
            return CompressorChoice{i, m_answers.quality.value_or(options[i].defaultQuality)};
    }
    std::fprintf(stderr, "vistrel: no compressor named \"%s\" accepts this format\n",
                 m_answers.compressor.c_str());
    return std::nullopt;
}

std::optional<std::size_t>
ConsoleShell::ChooseAudioFormat(const std::string&, const std::vector<AudioFormatOption>& options,
                                AudioSources&) {
    // The source was chosen on the command line, before the recording.
    if (!m_answers.audio)
        return std::nullopt;
    const AudioFormatOption& want = *m_answers.audio;
    for (std::size_t i = 0; i < options.size(); ++i) {
        const AudioFormatOption& o = options[i];
        if (o.samplesPerSec == want.samplesPerSec && o.bitsPerSample == want.bitsPerSample &&
            o.channels == want.channels)
            return i;
    }
    std::fprintf(stderr, "vistrel: the audio format %u Hz, %u bits, %u channels is not offered\n",
                 unsigned(want.samplesPerSec), unsigned(want.bitsPerSample),
                 unsigned(want.channels));
    return std::nullopt;
}

void ConsoleShell::SetStatusText(const std::string& text) {
    std::lock_guard lock(m_mutex);
    // The pane is a line on a terminal that rewrites itself; in a log it
    // would only repeat, so nothing is written there.
    if (text == m_lastStatus || !isatty(STDERR_FILENO))
        return;
    m_lastStatus = text;
    // The carriage return goes back to the line's start and the escape erases what a longer text
    // left there; "Ready" ends the line, so later output starts on a fresh one.
    std::fprintf(stderr, "\r%s\033[K%s", text.c_str(), text == "Ready" ? "\n" : "");
    std::fflush(stderr);
}

bool ConsoleShell::Progress(const std::string& text, int percent) {
    Shell::Progress(text, percent);
    if (!m_answers.stopRequests)
        return true;
    const int stops = m_answers.stopRequests();
    // A task's first call takes the baseline. If one stop came earlier, 1 is stored and the task
    // runs; another makes the count 2, which differs from 1, and the result is false.
    if (!m_stopsBefore)
        m_stopsBefore = stops;
    return stops == *m_stopsBefore;
}

void ConsoleShell::EndProgress() {
    // Kept, the old baseline would make the next task stop at its first call after a stop meant
    // for this one.
    m_stopsBefore.reset();
}

int ConsoleShell::MessagesShown() const {
    std::lock_guard lock(m_mutex);
    return m_messages;
}

} // namespace platform
