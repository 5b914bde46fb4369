// The fixture of every end-to-end story: a private desktop with a window
// manager, and the real program started on it in the window mode. Whatever
// happens, the program, the window manager and the server end with the test.
#pragma once

#include "tests/e2e/ProgramUnderTest.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

namespace e2e {

class Story : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(desktop.Ok()) << desktop.Error();
        const std::string error = program.Start();
        ASSERT_EQ(error, "") << program.Err();
    }

    // Time that a recording runs for: the content of the story, not a wait.
    static void Record(int milliseconds) {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }

    // Waits until the program has saved `path` and removed its temporary movie.
    bool WaitUntilSaved(const std::string& path) {
        namespace fs = std::filesystem;
        return WaitUntil([&] { return fs::exists(path) && fs::is_empty(program.TempFolder()); });
    }

    Desktop desktop;
    ProgramUnderTest program{desktop};
};

} // namespace e2e
