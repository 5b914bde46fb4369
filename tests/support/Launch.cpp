// The one way tests run the program under test.
#include "tests/support/Launch.h"
#include "tests/support/ProgramBinary.h"
#include "tests/support/WaylandDesktop.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sstream>

namespace testsupport {
namespace {

// The launch's own `program` wins even when a desktop is set. ProgramBinary() is called only when
// neither names the program, so other launches run without VISTREL_BINARY.
std::vector<std::string> ProgramWords(const Launch& launch) {
    if (!launch.program.empty())
        return launch.program;
    return {launch.desktop ? launch.desktop->Program() : ProgramBinary()};
}

// Arguments, environment and folder alone need no shell: Start() hands those to ChildProcess
// directly.
bool ThroughShell(const Launch& launch) {
    return !launch.before.empty() || !launch.after.empty() || launch.desktop;
}

} // namespace

// With folder "/tmp/a b", unset X, env A=1, program p and argument x, this gives: cd '/tmp/a b' &&
// env -u 'X' 'A=1' 'p' 'x'. `before` and `after` stay unquoted, so the shell reads them as syntax.
std::string CommandLine(const Launch& launch) {
    std::string line = launch.before;
    if (!launch.folder.empty())
        line += "cd " + ShellQuoted(launch.folder) + " && ";
    if (!launch.env.empty() || !launch.unset.empty()) {
        line += "env";
        // The -u options come first because env stops reading options at the first NAME=VALUE.
        for (const std::string& name : launch.unset)
            line += " -u " + ShellQuoted(name);
        for (const auto& [name, value] : launch.env)
            line += " " + ShellQuoted(name + "=" + value);
        line += " ";
    }
    std::string words;
    for (const std::string& word : ProgramWords(launch))
        words += (words.empty() ? "" : " ") + ShellQuoted(word);
    for (const std::string& arg : launch.args)
        words += " " + ShellQuoted(arg);
    return line + words + launch.after;
}

std::unique_ptr<ChildProcess> Start(const Launch& launch) {
    if (launch.desktop) {
        // Signals would reach the desktop's runner, not the program.
        ADD_FAILURE()
            << "a program on the Wayland desktop is run with RunToEnd(), in the background "
               "through `after` when the test goes on beside it";
        // The failure does not end the test, so the caller gets a null pointer to check for.
        return nullptr;
    }
    if (ThroughShell(launch)) {
        // The command line holds the environment and the folder.
        ChildSetUp setUp;
        // Only `out` is passed on; setting the rest here too would apply it twice.
        setUp.out = launch.out;
        // The child is /bin/sh, so Pid() and Signal() refer to the shell's process.
        return std::make_unique<ChildProcess>(
            std::vector<std::string>{"/bin/sh", "-c", CommandLine(launch)},
            std::map<std::string, std::string>{}, setUp);
    }
    std::vector<std::string> command = ProgramWords(launch);
    command.insert(command.end(), launch.args.begin(), launch.args.end());
    return std::make_unique<ChildProcess>(command, launch.env,
                                          ChildSetUp{launch.unset, launch.folder, launch.out});
}

CommandResult RunToEnd(const Launch& launch) {
    const std::string line = CommandLine(launch);
    return launch.desktop ? launch.desktop->Run(line) : RunCommand(line);
}

std::vector<std::string> Words(const std::string& words) {
    std::vector<std::string> split;
    std::istringstream in(words);
    // Extraction skips runs of whitespace, so "a  b" gives two words and an empty string none.
    for (std::string word; in >> word;)
        split.push_back(word);
    return split;
}

std::string AsanOptionsWithoutLeakCheck() {
    const char* asan = std::getenv("ASAN_OPTIONS");
    // A later option overrides an earlier one, so this goes last; the leading colon left by an
    // unset variable is just a separator.
    return std::string(asan ? asan : "") + ":detect_leaks=0";
}

} // namespace testsupport
