// A real browser plays what Vistrel saves for sharing: headless Chromium
// (tests/app/browser_play.py) seeks the MP4 and the WebM of a recording
// whose screen changed colour at known moments, and the colours it draws
// and the duration it reports are the recorded ones.
#include "platform/vfw/MovieConverter.h"
#include "tests/app/BinaryTest.h"
#include "tests/support/ScreenTicker.h"
#include "tests/vfw/MovieOracle.h"

#include <chrono>
#include <cstdlib>
#include <thread>

using namespace testsupport;

namespace {

constexpr double kFrame = 1.0 / 15;
const std::uint32_t kColours[] = {0xE02020, 0x20C040, 0x3050E0};

class BrowserPlay : public BinaryTest {
protected:
    // Records the area while its colour changes once a second; a corner
    // keeps changing, so every tick is a picture, as in a lively recording.
    void RecordColours(const std::string& movie, const std::string& codec) {
        screen->Fill(0, 0, 640, 480, kColours[0]);
        const ScreenTicker ticker(DisplayName(), 0, 0, 8);
        auto vistrel =
            Start({"--record", movie, "--area", "0,0,320,240", "--seconds", "3", "--codec", codec});
        ASSERT_TRUE(vistrel->WaitForErr("vistrel: recording", 20000)) << vistrel->Err();
        for (int i = 1; i < 3; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1000));
            screen->Fill(0, 0, 640, 480, kColours[i]);
        }
        ASSERT_EQ(vistrel->Wait(30000), 0) << vistrel->Err();
    }

    // The middle of each colour's stretch, as ffmpeg reads the file.
    std::vector<double> MomentsOfEachColour(const std::string& movie) {
        const std::vector<double> times = vfwtest::FrameTimes(movie);
        const std::vector<std::uint8_t> frames = vfwtest::DecodeVideo(movie);
        const std::size_t frameBytes = 320 * 240 * 3;
        std::vector<double> moments;
        for (std::uint32_t colour : kColours) {
            std::vector<double> at;
            for (std::size_t i = 0; i < times.size() && (i + 1) * frameBytes <= frames.size(); ++i)
                if (Near(Centre(frames.data() + i * frameBytes), colour))
                    at.push_back(times[i]);
            EXPECT_GE(at.size(), 5u) << std::hex << colour;
            moments.push_back(at.empty() ? 0 : at[at.size() / 2] + kFrame / 2);
        }
        return moments;
    }

    // The browser's colours at the moments, and its duration.
    void ExpectBrowserPlays(const std::string& movie) {
        SCOPED_TRACE(movie);
        const std::vector<double> moments = MomentsOfEachColour(movie);
        std::string command =
            std::string("python3 ") + VISTREL_TESTS_FOLDER + "/browser_play.py " + movie;
        for (double t : moments)
            command += " " + std::to_string(t);
        const CommandResult run = RunCommand(command);
        ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
        EXPECT_EQ(run.out.find("\"error\": null"), run.out.find("\"error\"")) << run.out;
        const double duration = std::stod(Field(run.out, "\"duration\": "));
        EXPECT_NEAR(duration, std::stod(vfwtest::Probe(movie).format.at("duration")), kFrame)
            << run.out;
        std::size_t at = run.out.find("\"colours\": [") + 12;
        for (std::uint32_t colour : kColours) {
            int r = -1, g = -1, b = -1;
            at = run.out.find('[', at);
            ASSERT_NE(at, std::string::npos) << run.out;
            std::sscanf(run.out.c_str() + at, "[%d, %d, %d]", &r, &g, &b);
            ++at;
            const std::uint8_t bgr[3] = {std::uint8_t(b), std::uint8_t(g), std::uint8_t(r)};
            EXPECT_TRUE(Near(bgr, colour))
                << std::hex << colour << std::dec << " drawn as " << r << "," << g << "," << b;
        }
    }

    static const std::uint8_t* Centre(const std::uint8_t* frame) {
        return frame + (120 * 320 + 160) * 3;
    }
    // Within what 4:2:0 and the colour matrix lose of a flat colour.
    static bool Near(const std::uint8_t* bgr, std::uint32_t colour) {
        const int want[3] = {int(colour & 0xFF), int(colour >> 8 & 0xFF), int(colour >> 16)};
        for (int c = 0; c < 3; ++c)
            if (std::abs(int(bgr[c]) - want[c]) > 12)
                return false;
        return true;
    }
    static std::string Field(const std::string& json, const std::string& key) {
        const auto at = json.find(key);
        return at == std::string::npos ? "-1" : json.substr(at + key.size());
    }
};

// The default codec (lossless RGB) saved as MP4 by the binary: encoded.
TEST_F(BrowserPlay, TheMp4OfTheDefaultCodecPlays) {
    const std::string movie = out.File("colours.mp4");
    RecordColours(movie, "h264rgb");
    ExpectBrowserPlays(movie);
}

// A 4:2:0 H.264 recording: copied into MP4; and WebM.
TEST_F(BrowserPlay, TheCopiedMp4AndTheWebmPlay) {
    const std::string avi = out.File("colours.avi");
    RecordColours(avi, "h264");
    for (const char* name : {"copied.mp4", "colours.webm"}) {
        const std::string movie = out.File(name);
        platform::vfw::MovieConverter converter({*platform::vfw::MovieKindOf(movie), -1, true},
                                                nullptr);
        const auto error = converter.Convert(avi, movie);
        ASSERT_FALSE(error.Failed()) << error.reason;
        ExpectBrowserPlays(movie);
    }
    EXPECT_EQ(vfwtest::FrameChecksums(out.File("copied.mp4")), vfwtest::FrameChecksums(avi))
        << "copied, not encoded again";
}

} // namespace
