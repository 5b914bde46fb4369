// The program under test: the binary that tests/CMakeLists.txt names in
// $VISTREL_BINARY, and shell quoting for the words of its command lines.
// Tests run it through tests/support/Launch.h.
#pragma once

#include <string>

namespace testsupport {

// The binary's path; when VISTREL_BINARY is unset, a test failure that says
// so, and an empty path.
std::string ProgramBinary();

// `word` in single quotes for a shell command line, its own single quotes
// kept.
std::string ShellQuoted(const std::string& word);

} // namespace testsupport
