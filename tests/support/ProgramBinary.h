// The program under test: the binary that tests/CMakeLists.txt names in
// $VISTREL_BINARY, as a path, as a word of a shell command and as the start
// of an argument vector.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// The binary's path; when VISTREL_BINARY is unset, a test failure that says
// so, and an empty path.
std::string ProgramBinary();

// `word` in single quotes for a shell command line, its own single quotes
// kept.
std::string ShellQuoted(const std::string& word);

// ProgramBinary() as a word of a shell command line.
std::string ProgramForShell();

// {binary, args...}, for a ChildProcess.
std::vector<std::string> ProgramCommand(const std::vector<std::string>& args = {});

} // namespace testsupport
