// The program under test, found once.
#include "tests/support/ProgramBinary.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace testsupport {

std::string ProgramBinary() {
    const char* binary = std::getenv("VISTREL_BINARY");
    if (binary)
        return binary;
    // Non-fatal: the caller carries on with the empty path.
    ADD_FAILURE() << "VISTREL_BINARY is not set: it names the program under test "
                     "(tests/CMakeLists.txt sets it for ctest)";
    return "";
}

std::string ShellQuoted(const std::string& word) {
    std::string quoted = "'";
    // A quote can't be escaped inside single quotes, so each one closes the string, adds \' and
    // reopens it: it's becomes 'it'\''s'.
    for (const char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

} // namespace testsupport
