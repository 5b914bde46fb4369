// A private PulseAudio server for one test program (scripts/sound-server):
// ALSA's default device then records what the test plays into its sink.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vistrel::test {

class SoundServer {
public:
    // Starts the server and points this process's PULSE_SERVER at it.
    SoundServer();
    // Stops every player and the server.
    ~SoundServer();
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;

    bool Running() const { return m_running; }
    const std::string& Folder() const { return m_folder; }

    // Plays interleaved stereo 16-bit samples at 48000 Hz into the sink in
    // the background, buffering `bufferMs`; returns the player's process id.
    pid_t Play(const std::vector<std::int16_t>& stereo, int bufferMs = 50);
    // A sine tone of `hz` at half scale for `seconds`.
    pid_t Tone(int hz, double seconds);
    // Stops one player by its process id.
    static void Stop(pid_t player);

private:
    std::string Run(const std::string& arguments) const;

    std::string m_folder;
    bool m_running = false;
    int m_files = 0;
};

// `seconds` of a sine of `hz` at `amplitude`, stereo at 48000 Hz.
std::vector<std::int16_t> Sine(int hz, double seconds, double amplitude = 16384);

} // namespace vistrel::test
