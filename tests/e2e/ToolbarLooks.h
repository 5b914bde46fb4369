// The enabling of toolbar buttons read from their looks on the screen. No
// picture is assumed: a button's look is learned in the first state that
// tells whether it is enabled, and every later state must show the learned
// look again, or a look that differs from the opposite one where that is
// the first of its kind.
#pragma once

#include "tests/e2e/ProgramUnderTest.h"

#include <map>
#include <utility>
#include <vector>

namespace e2e {

class ToolbarLooks {
public:
    explicit ToolbarLooks(ProgramUnderTest& program) : m_program(program) {}

    // Waits until every button shows the look of its enabling; empty, or
    // which buttons did not. A look learned here must have stayed for a
    // moment, so that a toolbar still being updated teaches nothing. With
    // VISTREL_E2E_SHOTS set to a file name, a mismatch saves the screen there.
    std::string Expect(const std::vector<std::pair<Tool, bool>>& enabling, int ms = kTimeoutMs);

private:
    struct Looks {
        std::optional<testsupport::Picture> enabled;
        std::optional<testsupport::Picture> disabled;
    };

    bool Matches(const Looks& looks, bool enabled, const testsupport::Picture& now) const;

    ProgramUnderTest& m_program;
    std::map<Tool, Looks> m_looks;
};

} // namespace e2e
