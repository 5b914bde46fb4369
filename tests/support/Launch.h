// How a test runs the program under test, in one place: what it is given
// (arguments, environment, folder), what starts it (the program built, an
// installed one, a launcher or a command it runs under) and how it runs
// (started and watched, or to its end through a shell, on the test's
// display or on the Wayland desktop). A test says only what differs.
#pragma once

#include "tests/support/ChildProcess.h"
#include "tests/support/Pictures.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

class WaylandDesktop;

// Each part has its default, so that a test's designated list names only
// what differs.
struct Launch {
    std::vector<std::string> args = {};
    // Over the test's environment (an empty value is a variable set empty).
    std::map<std::string, std::string> env = {};
    // Taken out of the environment.
    std::vector<std::string> unset = {};
    // Where it starts; where the test runs when empty.
    std::string folder = {};
    // The words that start it, before the arguments: the program built when
    // empty; else an installed program, a launcher that starts it, or a
    // command it runs under (nohup, strace) followed by ProgramBinary().
    std::vector<std::string> program = {};
    // Through a shell: text before and after its command line (a ulimit, a
    // redirection, a pipe).
    std::string before = {};
    std::string after = {};
    // Started by Start(): its standard output, when not a file that the test
    // reads (a pipe whose reader has gone).
    int out = -1;
    // As the desktop's user in its session, the program reached from there.
    const WaylandDesktop* desktop = nullptr;
};

// The launch as one shell command line, for the shell of the place it runs
// in (the desktop's when it has one); for wrappers that take a command line,
// such as script(1).
std::string CommandLine(const Launch& launch);

// Started and left running, for the test to signal, watch and wait for.
std::unique_ptr<ChildProcess> Start(const Launch& launch);

// Run to its end; its status and what it wrote.
CommandResult RunToEnd(const Launch& launch);

// `words` split at spaces, for arguments written as one line (no argument
// of those holds a space).
std::vector<std::string> Words(const std::string& words);

// The test's AddressSanitizer options with the leak checker off, for a run
// it cannot check: under a tracer, or where it fails by itself at the exit.
std::string AsanOptionsWithoutLeakCheck();

} // namespace testsupport
