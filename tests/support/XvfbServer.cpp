// Xvfb for tests.
#include "tests/support/XvfbServer.h"

#include "platform/gdi/Gdi.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace testsupport {

// Forks a child that becomes Xvfb and reads the display number back through a pipe, which also
// tells the parent that the server is up. Each failure leaves the name empty and an error text
// set. UseDisplay later puts that name into the environment, and the destructor ends and reaps the
// child.
XvfbServer::XvfbServer(const XvfbOptions& o) {
    int fds[2];
    if (pipe(fds) != 0) {
        m_error = "pipe failed";
        return;
    }
    // Made before the fork and kept in a named string, since args holds only pointers into it
    // until execvp; the default options give "640x480x24".
    const std::string screen =
        std::to_string(o.width) + "x" + std::to_string(o.height) + "x" + std::to_string(o.depth);
    const std::string fd = std::to_string(fds[1]);
    m_pid = fork();
    if (m_pid == 0) {
        // The server goes with the test, also when the test crashes.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        close(fds[0]);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        if (!std::getenv("VISTREL_XVFB_VERBOSE"))
            dup2(null, STDERR_FILENO);
        std::vector<const char*> args{"Xvfb",         "-displayfd", fd.c_str(), "-screen", "0",
                                      screen.c_str(), "-nolisten",  "tcp",      "-noreset"};
        if (!o.sharedMemory)
            args.insert(args.end(), {"-extension", "MIT-SHM"});
        if (!o.damage)
            args.insert(args.end(), {"-extension", "DAMAGE"});
        args.push_back(nullptr);
        execvp("Xvfb", const_cast<char* const*>(args.data()));
        // Reached only if execvp failed; _exit skips the exit handlers and stream buffers copied
        // from the test process.
        _exit(127);
    }
    // With the parent's copy of the write end closed, a child that dies early ends the read at
    // once instead of costing the full timeout.
    close(fds[1]);
    if (m_pid < 0) {
        close(fds[0]);
        m_error = "fork failed";
        return;
    }
    // The server writes its display number once it listens.
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    // The 20 seconds apply to each byte, not to the whole number.
    while (poll(&p, 1, 20000) > 0) {
        char c = 0;
        if (read(fds[0], &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        m_error = "Xvfb did not start (is it installed?)";
        return;
    }
    m_name = ":" + number;
}

XvfbServer::~XvfbServer() {
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGTERM);
    int status = 0;
    // Waiting again after an interrupting signal keeps the child from staying behind as a zombie.
    while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
}

UseDisplay::UseDisplay(const std::string& name) {
    if (const char* previous = std::getenv("DISPLAY")) {
        m_previous = previous;
        m_hadPrevious = true;
    }
    platform::gdi::CloseDisplay();
    setenv("DISPLAY", name.c_str(), 1);
}

UseDisplay::~UseDisplay() {
    platform::gdi::CloseDisplay();
    if (m_hadPrevious)
        setenv("DISPLAY", m_previous.c_str(), 1);
    else
        unsetenv("DISPLAY");
}

} // namespace testsupport
