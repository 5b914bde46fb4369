// A GoogleTest fixture that runs its suite on a private Xvfb of the given
// depth, with known content drawn by a TestScreen, and checks after every
// test that no display object was left alive.
#pragma once

#include "platform/Fault.h"
#include "platform/gdi/Gdi.h"
#include "tests/support/TestScreen.h"
#include "tests/support/XvfbServer.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <memory>

namespace testsupport {

template <int Depth, bool SharedMemory = true, int Width = 640, int Height = 480,
          bool Damage = true>
class DisplayTest : public ::testing::Test {
protected:
    // How a BMP holds this display's pictures: bits a pixel, colour-table entries.
    static constexpr int kBmpBits = Depth == 24 ? 32 : Depth;
    static constexpr std::uint32_t kBmpColours = Depth == 16 ? 65536 : Depth == 8 ? 256 : 0;

    static void SetUpTestSuite() {
        s_server = new XvfbServer(XvfbOptions{Width, Height, Depth, SharedMemory, Damage});
        if (s_server->Running())
            s_display = new UseDisplay(s_server->Name());
    }

    static void TearDownTestSuite() {
        delete s_display;
        delete s_server;
        s_display = nullptr;
        s_server = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(s_server->Running()) << s_server->Error();
        screen = std::make_unique<TestScreen>(s_server->Name());
        ASSERT_TRUE(screen->Ok());
    }

    void TearDown() override {
        platform::fault::Disarm();
        screen.reset();
    }

    // After the test's own members are gone, so what they held counts.
    ~DisplayTest() override {
        EXPECT_EQ(platform::gdi::LiveObjects(), 0u)
            << "a device context or bitmap was not released";
    }

    const std::string& DisplayName() const { return s_server->Name(); }
    pid_t DisplayServerPid() const { return s_server->Pid(); }

    std::unique_ptr<TestScreen> screen;

private:
    static inline XvfbServer* s_server = nullptr;
    static inline UseDisplay* s_display = nullptr;
};

} // namespace testsupport
