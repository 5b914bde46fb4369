// A private X server for one test suite: Xvfb on a free display number
// (-displayfd), at the depth the test needs, stopped whatever the outcome.
#pragma once

#include <string>
#include <sys/types.h>

namespace testsupport {

struct XvfbOptions {
    int width = 640;
    int height = 480;
    int depth = 24;
    bool sharedMemory = true; // false starts the server without MIT-SHM
    bool damage = true;       // false starts it without the Damage extension
};

class XvfbServer {
public:
    explicit XvfbServer(const XvfbOptions& options = {});
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool Running() const { return m_pid > 0 && !m_name.empty(); }
    const std::string& Name() const { return m_name; } // ":N"
    const std::string& Error() const { return m_error; }
    pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    std::string m_name;
    std::string m_error;
};

// Points $DISPLAY at a server for its lifetime and makes the display
// services connect to it; restores both afterwards.
class UseDisplay {
public:
    explicit UseDisplay(const std::string& name);
    ~UseDisplay();
    UseDisplay(const UseDisplay&) = delete;
    UseDisplay& operator=(const UseDisplay&) = delete;

private:
    std::string m_previous;
    bool m_hadPrevious = false;
};

} // namespace testsupport
