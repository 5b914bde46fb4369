// A program started by a test, that the test signals and waits for; its
// standard error is kept for the assertions' messages.
#pragma once

#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

// What a child starts with besides its arguments and environment.
struct ChildSetUp {
    std::vector<std::string> unset; // names taken out of the environment
    std::string folder;             // where it starts; where the test runs when empty
    int out = -1;                   // its standard output; a file that Out() reads when -1
};

class ChildProcess {
public:
    // Starts `args[0]` with the arguments, the test's environment and `env` on top.
    ChildProcess(const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env, const ChildSetUp& setUp = {});
    ~ChildProcess(); // kills it if it still runs
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return m_pid; }
    void Signal(int signal) const;
    // The exit status, or -1 when it did not end in time (it is killed then).
    int Wait(int milliseconds);
    std::string Err() const;
    // Waits until the program has written `text` on standard error.
    bool WaitForErr(const std::string& text, int milliseconds) const;
    // Waits until the program has a handler of its own for `signal`.
    bool WaitUntilCatching(int signal, int milliseconds) const;
    std::string Out() const;

private:
    pid_t m_pid = -1;
    std::string m_errFile;
    std::string m_outFile;
};

} // namespace testsupport
