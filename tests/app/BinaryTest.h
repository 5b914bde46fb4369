// The real vistrel binary run by a test on the suite's private Xvfb, with a
// temporary-files folder and an output folder of the test's own.
#pragma once

#include "tests/support/ChildProcess.h"
#include "tests/support/DisplayTest.h"
#include "tests/support/ProgramBinary.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

class BinaryTest : public DisplayTest<24> {
protected:
    // `env` on top of DISPLAY and TMPDIR, which it may replace.
    std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& args,
                                        std::map<std::string, std::string> env = {}) {
        env.emplace("DISPLAY", DisplayName());
        env.emplace("TMPDIR", temp.Path());
        return std::make_unique<ChildProcess>(ProgramCommand(args), env);
    }

    TempDir temp;
    TempDir out;
};

} // namespace testsupport
