// The real vistrel binary run by a test on the suite's private Xvfb, with a
// temporary-files folder and an output folder of the test's own.
#pragma once

#include "tests/support/DisplayTest.h"
#include "tests/support/Launch.h"
#include "tests/support/ProgramBinary.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

class BinaryTest : public DisplayTest<24> {
protected:
    // `launch` on this display with the test's temporary folder, unless it
    // names others.
    Launch Here(Launch launch) const {
        launch.env.emplace("DISPLAY", DisplayName());
        launch.env.emplace("TMPDIR", temp.Path());
        return launch;
    }
    // `env` on top of DISPLAY and TMPDIR, which it may replace.
    std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& args,
                                        std::map<std::string, std::string> env = {}) {
        return testsupport::Start(Here({.args = args, .env = std::move(env)}));
    }

    TempDir temp;
    TempDir out;
};

} // namespace testsupport
