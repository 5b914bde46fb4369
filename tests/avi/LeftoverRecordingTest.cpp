// Leftover recordings found in the temporary-files folder: a disk that
// fails to read one keeps it, says why, and never takes it for debris.
#include "avi/LeftoverRecording.h"

#include "platform/Fault.h"
#include "tests/support/Pictures.h"
#include "tests/vfw/MovieRecorder.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

// Points TMPDIR at a fresh folder for each test, so Find meets just the recordings made there, and
// restores the variable afterwards.
class LeftoverRecording : public ::testing::Test {
protected:
    void SetUp() override {
        // The value is copied into a string because setenv may invalidate the pointer that getenv
        // returned.
        if (const char* before = std::getenv("TMPDIR"))
            m_before = before;
        setenv("TMPDIR", m_temp.Path().c_str(), 1);
    }
    void TearDown() override {
        platform::fault::Disarm();
        // An empty m_before means that TMPDIR was not set, or was set to nothing; both end with it
        // unset.
        if (m_before.empty())
            unsetenv("TMPDIR");
        else
            setenv("TMPDIR", m_before.c_str(), 1);
    }

    // Saved movies go to a second folder, so they cannot turn up among the leftovers.
    testsupport::TempDir m_temp, m_out;
    std::string m_before;
};

} // namespace

TEST_F(LeftoverRecording, ThatTheDiskFailsToReadIsKeptAndSaid) {
    const std::string path = m_temp.File(".tempaviFAILED.avi");
    {
        vfwtest::MovieRecorder movie(path, vfwtest::MovieOptions{});
        for (int i = 0; i < 10; ++i)
            ASSERT_EQ(movie.WriteFrame(), AVIERR_OK);
    }
    // The header reads, a chunk does not.
    for (int skip : {0, 5}) {
        // With skip 0 the very first read fails, and with 5 a later one does. Either way the
        // result must be Unreadable.
        platform::fault::Scoped failing("scan", skip, 1000);
        std::vector<CLeftoverRecording> found = CLeftoverRecording::Find();
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].Holds(), CLeftoverRecording::Content::Unreadable) << skip;
        EXPECT_EQ(found[0].Problem(), "it cannot be read (Input/output error)");
        std::string error;
        EXPECT_NE(found[0].SaveAs(m_out.File("saved.avi"), nullptr, error), AVIERR_OK);
        EXPECT_FALSE(std::filesystem::exists(m_out.File("saved.avi")));
    }
    ASSERT_TRUE(std::filesystem::exists(path)) << "kept";
    // The same file is searched for again without the fault, and its 10 frames show that the
    // failed attempts changed nothing.
    std::vector<CLeftoverRecording> found = CLeftoverRecording::Find();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].Holds(), CLeftoverRecording::Content::Movie) << "read once the disk does";
    EXPECT_EQ(found[0].Frames(), 10);
}
