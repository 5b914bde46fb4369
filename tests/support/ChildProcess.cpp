// Programs started by tests.
#include "tests/support/ChildProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace testsupport {
namespace {

// mkstemp fills in the X's within the string itself and creates the file, so the name is taken
// from here on and the child can open it without O_CREAT.
std::string TempName(const char* what) {
    std::string name = std::string("/tmp/vistrel-") + what + "-XXXXXX";
    const int fd = mkstemp(name.data());
    close(fd);
    return name;
}

std::string Slurp(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& env, const ChildSetUp& setUp)
    : m_errFile(TempName("err")), m_outFile(TempName("out")) {
    m_pid = fork();
    if (m_pid != 0)
        return;
    // Only the child gets here. Names are unset before others are set, so a name in both lists
    // ends up set.
    for (const std::string& name : setUp.unset)
        unsetenv(name.c_str());
    for (const auto& [name, value] : env)
        setenv(name.c_str(), value.c_str(), 1);
    if (!setUp.folder.empty() && chdir(setUp.folder.c_str()) != 0)
        _exit(127);
    const int err = open(m_errFile.c_str(), O_WRONLY | O_TRUNC);
    // With a descriptor from the caller, standard output bypasses the file and Out() stays empty.
    const int out = setUp.out >= 0 ? setUp.out : open(m_outFile.c_str(), O_WRONLY | O_TRUNC);
    dup2(err, STDERR_FILENO);
    dup2(out, STDOUT_FILENO);
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // Reached only when execvp fails. _exit skips the exit handlers and stream buffers copied from
    // the test process.
    _exit(127);
}

ChildProcess::~ChildProcess() {
    // Wait sets the pid to -1 once the child is reaped; kill with -1 would signal every process it
    // may.
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    unlink(m_errFile.c_str());
    unlink(m_outFile.c_str());
}

void ChildProcess::Signal(int signal) const {
    if (m_pid > 0)
        kill(m_pid, signal);
}

// Returns the exit code, or 128 plus the signal that ended the child: SIGKILL (9) gives 137. A
// child that outlasts the time is killed and gives -1, as does one already reaped.
int ChildProcess::Wait(int milliseconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (m_pid > 0) {
        int status = 0;
        const pid_t r = waitpid(m_pid, &status, WNOHANG);
        if (r == m_pid) {
            m_pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (std::chrono::steady_clock::now() > end) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

// SigCgt is a hexadecimal mask with signal n at bit n - 1: SIGTERM (15) is caught when 0x4000 is
// set. Waiting for this before Signal keeps the signal from arriving ahead of the handler.
bool ChildProcess::WaitUntilCatching(int signal, int milliseconds) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end) {
        std::ifstream status("/proc/" + std::to_string(m_pid) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("SigCgt:", 0) == 0 &&
                (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1) & 1))
                return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

std::string ChildProcess::Err() const {
    return Slurp(m_errFile);
}
std::string ChildProcess::Out() const {
    return Slurp(m_outFile);
}

bool ChildProcess::WaitForErr(const std::string& text, int milliseconds) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    // The whole output is read again each round, so text written before the call counts, and even
    // a zero wait looks once.
    while (Err().find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace testsupport
