// A private PulseAudio server for one test program (scripts/sound-server):
// ALSA's default device then records what the test plays into its sink.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace vistrel::test {

class SoundServer {
public:
    // Starts the server and points this process's PULSE_SERVER at it. A
    // warm server has had its first capture (which comes late) taken.
    explicit SoundServer(bool warm = true);
    // Stops every player and the server.
    ~SoundServer();
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;

    bool Running() const { return m_running; }
    const std::string& Folder() const { return m_folder; }

    // Plays interleaved stereo 16-bit samples at 48000 Hz into the default
    // sink (the desktop's sound), or `sink`, in the background, buffering
    // `bufferMs`; returns the player's process id once the server plays it.
    pid_t Play(const std::vector<std::int16_t>& stereo, int bufferMs = 50,
               const std::string& sink = "");
    // A sine tone of `hz` at half scale for `seconds`.
    pid_t Tone(int hz, double seconds);

    // A microphone becomes the default source: it hears what is played into
    // kMicrophone.
    static constexpr const char* kMicrophone = "microphone";
    bool PlugMicrophone() const;
    // The server's socket, as PULSE_SERVER names it.
    std::string Socket() const { return m_folder + "/s/native"; }
    // Stops the server for `how long`, as a process the system holds up is:
    // its players wait, and it then sends what it held at once.
    void Freeze(std::chrono::milliseconds howLong) const;
    // The same in two steps: stopped until Continue.
    void Suspend() const;
    void Continue() const;
    // Stops one player by its process id.
    static void Stop(pid_t player);

    // Waits until the server lists a stream of `kind` ("playback" or
    // "capture") in `state` ("running" or "corked"), of the process `pid`
    // (0: of any).
    bool WaitForStream(const std::string& kind, const std::string& state, pid_t pid,
                       std::chrono::milliseconds within) const;

private:
    std::string Run(const std::string& arguments) const;

    std::string m_folder;
    bool m_running = false;
    int m_files = 0;
};

// One server for a whole test program whose every test needs one: started
// before the first test, stopped after the last. Each sound suite registers
// it at file scope (once a program, however many suites ask):
//   const bool kSound = vistrel::test::SoundOnServer::Register();
class SoundOnServer : public ::testing::Environment {
public:
    static bool Register();
    void SetUp() override;
    void TearDown() override;
    // The server (null outside the program's tests).
    static SoundServer* Server() { return s_server; }
    // Takes the server away (the sound it served goes with it).
    static void Stop();
    // A new server in place of the one there was, or of one taken away.
    static void Restart();

private:
    static inline SoundServer* s_server = nullptr;
};

// `seconds` of a sine of `hz` at `amplitude`, stereo at 48000 Hz.
std::vector<std::int16_t> Sine(int hz, double seconds, double amplitude = 16384);

} // namespace vistrel::test
