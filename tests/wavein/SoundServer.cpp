// The sound tests' private PulseAudio server.
#include "tests/wavein/SoundServer.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace vistrel::test {

// Runs a sound server and its players by calling a helper shell script and reading what it prints.
// The constructor makes a temporary folder, starts the server in its subfolder s and sets
// PULSE_SERVER from the printed line; later calls to the script pass that same subfolder. Players
// are separate processes known by their process id, and the state of their streams is learnt by
// polling the script's listing. SoundOnServer keeps one instance behind a static pointer, so
// stopping or restarting it changes the server for the whole program.
SoundServer::SoundServer(bool warm) {
    // Short: the server's socket path must fit a unix socket address.
    char folder[] = "/tmp/vsnd-XXXXXX";
    // On failure m_folder stays empty, which tells the destructor that there is nothing to stop or
    // remove.
    if (!mkdtemp(folder))
        return;
    m_folder = folder;
    const std::string out = Run("start " + m_folder + "/s" + (warm ? "" : " cold"));
    const auto at = out.find("PULSE_SERVER=");
    if (at == std::string::npos)
        return;
    // Skips the 13 characters of "PULSE_SERVER=" and takes the rest of the output, so that line
    // has to come last. If only line ends follow, npos + 1 wraps to 0 and the erase empties the
    // string.
    std::string server = out.substr(at + 13);
    server.erase(server.find_last_not_of("\r\n") + 1);
    setenv("PULSE_SERVER", server.c_str(), 1);
    unsetenv("VISTREL_AUDIO_DEVICE");
    m_running = true;
}

SoundServer::~SoundServer() {
    if (!m_folder.empty()) {
        Run("stop " + m_folder + "/s");
        std::error_code ignored;
        // The overload with an error code reports failure without throwing, which matters in a
        // destructor.
        std::filesystem::remove_all(m_folder, ignored);
    }
    unsetenv("PULSE_SERVER");
}

std::string SoundServer::Run(const std::string& arguments) const {
    const std::string command =
        std::string("bash ") + VISTREL_SOURCE_DIR + "/scripts/sound-server " + arguments;
    std::string out;
    // Only standard output is collected. If popen fails the result is empty, which callers read as
    // no address, no process id or no streams.
    if (FILE* p = popen(command.c_str(), "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, p))
            out += line;
        pclose(p);
    }
    return out;
}

pid_t SoundServer::Play(const std::vector<std::int16_t>& stereo, int bufferMs,
                        const std::string& sink) {
    // The counter gives each sound its own file, so a new one does not overwrite what an earlier
    // player may still be reading.
    const std::string file = m_folder + "/play" + std::to_string(m_files++) + ".raw";
    // The temporary stream closes at the end of this statement, so the samples are on file before
    // the script starts the player.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(stereo.data()), std::streamsize(stereo.size() * 2));
    const pid_t player = pid_t(std::atoi(
        Run("play " + m_folder + "/s " + file + " " + std::to_string(bufferMs) + " " + sink)
            .c_str()));
    // Back once the server plays it: a test that records next hears it from
    // its first buffer, however slowly the player started.
    EXPECT_TRUE(WaitForStream("playback", "running", player, std::chrono::seconds(5)))
        << "the server never played " << file;
    return player;
}

bool SoundServer::PlugMicrophone() const {
    return Run("microphone " + m_folder + "/s") == "microphone-input\n";
}

pid_t SoundServer::Tone(int hz, double seconds) {
    return Play(Sine(hz, seconds));
}

void SoundServer::Freeze(std::chrono::milliseconds howLong) const {
    Suspend();
    std::this_thread::sleep_for(howLong);
    Continue();
}

void SoundServer::Suspend() const {
    std::ifstream file(m_folder + "/s/server.pid");
    pid_t server = 0;
    ASSERT_TRUE(file >> server) << "the server's process id";
    kill(server, SIGSTOP);
}

void SoundServer::Continue() const {
    std::ifstream file(m_folder + "/s/server.pid");
    pid_t server = 0;
    ASSERT_TRUE(file >> server) << "the server's process id";
    kill(server, SIGCONT);
}

void SoundServer::Stop(pid_t player) {
    // For kill, 0 means the caller's own process group and negative values mean other groups, so
    // only a real process id may pass.
    if (player > 0)
        kill(player, SIGTERM);
}

bool SoundServer::WaitForStream(const std::string& kind, const std::string& state, pid_t pid,
                                std::chrono::milliseconds within) const {
    const auto until = std::chrono::steady_clock::now() + within;
    for (;;) {
        std::istringstream streams(Run("streams " + m_folder + "/s"));
        std::string listedKind, listedState;
        pid_t listedPid = 0;
        // The listing is read in threes: kind, process id, state.
        while (streams >> listedKind >> listedPid >> listedState)
            if (listedKind == kind && listedState == state && (pid == 0 || listedPid == pid))
                return true;
        // The time is checked after a listing, so even a wait of zero looks once.
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool SoundOnServer::Register() {
    // A function's static is initialised once, so further calls add no second environment. The
    // comma expression drops the returned pointer; googletest owns the object and deletes it.
    static const bool registered = (::testing::AddGlobalTestEnvironment(new SoundOnServer), true);
    return registered;
}

void SoundOnServer::SetUp() {
    s_server = new SoundServer;
}

void SoundOnServer::TearDown() {
    Stop();
}

void SoundOnServer::Stop() {
    delete s_server;
    s_server = nullptr;
}

void SoundOnServer::Restart() {
    Stop();
    s_server = new SoundServer;
}

std::vector<std::int16_t> Sine(int hz, double seconds, double amplitude) {
    const std::size_t frames = std::size_t(seconds * 48000);
    std::vector<std::int16_t> out(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        // Both channels get the same value. At 1000 Hz a period is 48 frames.
        const auto v = std::int16_t(std::lround(amplitude * std::sin(2 * M_PI * hz * i / 48000.0)));
        out[2 * i] = out[2 * i + 1] = v;
    }
    return out;
}

} // namespace vistrel::test
