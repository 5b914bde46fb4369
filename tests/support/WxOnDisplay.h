// The toolkit started in this process on a private X server, for suites that
// test windows in-process; stopped with the suite. A suite registers one,
// with the screen it needs:
//   ::testing::AddGlobalTestEnvironment(new testsupport::WxOnDisplay({800, 600}));
// The toolkit connects to a display once a process, so a test binary has one.
#pragma once

#include "tests/support/XvfbServer.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace testsupport {

class WxOnDisplay : public ::testing::Environment {
public:
    explicit WxOnDisplay(const XvfbOptions& options = {}) : m_options(options) {}
    void SetUp() override;
    void TearDown() override;

    // The display the toolkit runs on (empty before the suite starts).
    static std::string Name();

private:
    XvfbOptions m_options;
    static inline XvfbServer* s_server = nullptr;
    UseDisplay* m_display = nullptr;
};

// Runs the toolkit's event loop until `done` holds or `seconds` have passed;
// returns whether `done` held.
bool RunEventsUntil(const std::function<bool()>& done, double seconds);

} // namespace testsupport
