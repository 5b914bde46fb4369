// The toolkit started in this process on a private 640 x 480 X server, for
// suites that test windows in-process; stopped with the suite. Linking
// WxOnDisplay.cpp registers it.
#pragma once

#include "tests/support/XvfbServer.h"

#include <functional>
#include <gtest/gtest.h>

namespace testsupport {

class WxOnDisplay : public ::testing::Environment {
public:
    explicit WxOnDisplay(const XvfbOptions& options = {}) : m_options(options) {}
    void SetUp() override;
    void TearDown() override;

private:
    XvfbOptions m_options;
    XvfbServer* m_server = nullptr;
    UseDisplay* m_display = nullptr;
};

// Runs the toolkit's event loop until `done` holds or `seconds` have passed;
// returns whether `done` held.
bool RunEventsUntil(const std::function<bool()>& done, double seconds);

} // namespace testsupport
