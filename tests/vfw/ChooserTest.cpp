// The compressor chooser: what it offers for an input format, where it
// starts, what a choice puts into COMPVARS, and that quality reaches the codec.
#include "MovieOracle.h"
#include "MovieRecorder.h"

#include "platform/shell/ScriptedShell.h"
#include "tests/support/Pictures.h"

#include <gtest/gtest.h>
#include <map>
#include <set>

namespace {

// The scripted shell, also noting where each chooser started.
class ChooserShell : public platform::ScriptedShell {
public:
    // Notes the index before the scripted answer is taken, so initials[i] belongs to the i-th
    // offer as long as both lists are cleared together.
    std::optional<platform::CompressorChoice>
    ChooseCompressor(const std::string& title,
                     const std::vector<platform::CompressorOption>& options,
                     std::size_t initial) override {
        initials.push_back(initial);
        return ScriptedShell::ChooseCompressor(title, options, initial);
    }
    std::vector<std::size_t> initials;
};

std::vector<std::string> Names(const std::vector<platform::CompressorOption>& options) {
    std::vector<std::string> names;
    for (const auto& o : options)
        names.push_back(o.name);
    return names;
}

// Fields follow the structure's declaration order: 40 is its own size, 1 the plane count, and an
// image size of zero is allowed for BI_RGB.
BITMAPINFOHEADER Frame(LONG width, LONG height, WORD bits = 24) {
    return {40, width, height, 1, bits, BI_RGB, 0, 0, 0, 0, 0};
}

class ChooserTest : public ::testing::Test {
protected:
    // The header is taken by value so that the call gets a copy it may point to, and the title is
    // an array because the parameter is a writable string.
    BOOL Choose(BITMAPINFOHEADER input, COMPVARS& vars) {
        char title[] = "Supported Compressors";
        return ICCompressorChoose(nullptr, 0, &input, nullptr, &vars, title);
    }

    // Declared before m_use, which is built from it: members are destroyed in reverse order, so
    // the shell outlives the scope that uses it.
    ChooserShell m_shell;
    platform::ScopedShell m_use{m_shell};
};

TEST_F(ChooserTest, OffersWhatAcceptsTheFormatAndStartsOnLosslessH264) {
    const platform::vfw::CompressorList all = platform::vfw::Compressors();
    ASSERT_EQ(all.names, (std::vector<std::string>{"dib", "h264rgb", "ffvhuff", "utvideo", "ffv1",
                                                   "zmbv", "mjpeg", "h264", "mpeg4"}));
    EXPECT_EQ(all.names[all.initial], "h264rgb");
    EXPECT_EQ(all.descriptions[0], "Full Frames (Uncompressed)");

    // An odd size loses mjpeg, h264 and mpeg4, 32-bit rows lose only dib, and 16-bit rows or a
    // width of zero leave nothing to offer.
    struct Case {
        BITMAPINFOHEADER input;
        std::vector<std::string> offered;
    } cases[] = {
        {Frame(640, 480), all.names},
        {Frame(641, 481), {"dib", "h264rgb", "ffvhuff", "utvideo", "ffv1", "zmbv"}},
        {Frame(640, 480, 32),
         {"h264rgb", "ffvhuff", "utvideo", "ffv1", "zmbv", "mjpeg", "h264", "mpeg4"}},
        {Frame(640, 480, 16), {}},
        {Frame(0, 480), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.input.biWidth) + "x" + std::to_string(c.input.biHeight));
        m_shell.Clear();
        // Clear() belongs to the base class and does not know this list; without this line
        // initials[0] would stay the first case's index.
        m_shell.initials.clear();
        COMPVARS vars{};
        EXPECT_FALSE(Choose(c.input, vars)); // no answer queued: cancelled
        EXPECT_EQ(vars.dwFlags, 0u);
        EXPECT_EQ(vars.hic, nullptr);
        ICCompressorFree(&vars); // harmless on an unfilled record
        if (c.offered.empty()) {
            EXPECT_TRUE(m_shell.CompressorOffers().empty()); // nothing to choose: not asked
            continue;
        }
        ASSERT_EQ(m_shell.CompressorOffers().size(), 1u);
        EXPECT_EQ(Names(m_shell.CompressorOffers()[0]), c.offered);
        EXPECT_EQ(m_shell.CompressorTitles()[0], "Supported Compressors");
        // The index counts within the filtered list, not the full one: h264rgb is at 1 for 24-bit
        // input but at 0 for 32-bit input, where dib is gone.
        EXPECT_EQ(c.offered[m_shell.initials[0]], "h264rgb");
    }
}

// A compressor that cannot keep the recording's rate on a picture of the
// area's size that changes all over says so beside its description, with
// the rate its measured cost gives; the others, and every one on a small
// area, say nothing more.
TEST_F(ChooserTest, SaysWhichAreTooSlowForAChangingPictureOfTheAreasSize) {
    const auto offered = [&](LONG width, LONG height) {
        m_shell.Clear();
        COMPVARS vars{};
        EXPECT_FALSE(Choose(Frame(width, height), vars));
        std::map<std::string, std::string> described;
        // Held in a local because a loop over an element of a temporary would read a destroyed
        // list; at(0) throws if the chooser was not asked.
        const auto offers = m_shell.CompressorOffers();
        for (const auto& o : offers.at(0))
            described[o.name] = o.description;
        return described;
    };
    const std::string note = " - too slow for a changing picture of this size (";
    auto large = offered(1280, 800);
    // Finding the text at position 0 makes this a prefix check, which leaves out the rate after
    // the bracket because it depends on a measured cost.
    EXPECT_EQ(large["zmbv"].rfind("Zip Motion Blocks Video, lossless screen codec" + note, 0), 0u)
        << large["zmbv"];
    EXPECT_EQ(large["dib"], "Full Frames (Uncompressed)");
    EXPECT_EQ(large["h264rgb"], "Lossless H.264 in RGB (x264)");
    for (const auto& [name, description] : offered(64, 48))
        EXPECT_EQ(description.find(note), std::string::npos) << name;
}

TEST_F(ChooserTest, ChoiceFillsTheRecordUntilFreed) {
    // Collects each handler code; the set ends as large as the compressor list only if no two
    // compressors share one.
    std::set<FOURCC> identities;
    for (const std::string& name : platform::vfw::Compressors().names) {
        SCOPED_TRACE(name);
        m_shell.AnswerCompressor(name, 3000);
        COMPVARS vars{};
        ASSERT_TRUE(Choose(Frame(320, 240), vars));
        EXPECT_TRUE(vars.dwFlags & ICMF_COMPVARS_VALID);
        EXPECT_NE(vars.hic, nullptr);
        EXPECT_EQ(vars.fccType, ICTYPE_VIDEO);
        identities.insert(vars.fccHandler);
        ASSERT_NE(vars.lpbiOut, nullptr);
        EXPECT_EQ(vars.lpbiOut->bmiHeader.biWidth, 320);
        const bool lossy = name == "mjpeg" || name == "h264" || name == "mpeg4";
        // The same 3000 is queued for every compressor, but only the three lossy ones keep it; the
        // rest report the default.
        EXPECT_EQ(vars.lQ, lossy ? 3000 : ICQUALITY_DEFAULT);
        ICCompressorFree(&vars);
        EXPECT_EQ(vars.hic, nullptr);
        EXPECT_EQ(vars.lpbiOut, nullptr);
        EXPECT_FALSE(vars.dwFlags & ICMF_COMPVARS_VALID);
    }
    EXPECT_EQ(identities.size(), platform::vfw::Compressors().names.size());
}

// The record goes into the second call still valid, with a different answer queued. The second
// offer must start on ffv1, which shows that the start comes from the record and not from the
// default h264rgb.
TEST_F(ChooserTest, ValidRecordStartsOnItsOwnChoice) {
    m_shell.AnswerCompressor("ffv1");
    COMPVARS vars{};
    ASSERT_TRUE(Choose(Frame(320, 240), vars));
    m_shell.AnswerCompressor("zmbv");
    ASSERT_TRUE(Choose(Frame(320, 240), vars)); // the earlier choice is freed on the way
    EXPECT_EQ(m_shell.CompressorOffers()[1][m_shell.initials[1]].name, "ffv1");
    ICCompressorFree(&vars);
}

// Quality goes from 0 (smallest) to 10000 (best): the file grows with it.
TEST_F(ChooserTest, QualityReachesTheEncoder) {
    testsupport::TempDir dir;
    // Only the lossy compressors are tried, as the others keep no chosen quality.
    for (const char* name : {"mjpeg", "h264", "mpeg4"}) {
        std::uintmax_t sizes[2] = {};
        for (int i = 0; i < 2; ++i) {
            vfwtest::MovieOptions options;
            options.compressor = name;
            options.quality = i == 0 ? 1000 : 9500;
            const std::string path = dir.File(std::string(name) + std::to_string(i) + ".avi");
            vfwtest::MovieRecorder movie(path, options);
            for (int f = 0; f < 5; ++f)
                ASSERT_EQ(movie.WriteFrame(), AVIERR_OK);
            // The movie is released before its packets are measured, so that the file is complete
            // when read.
            movie.Release();
            sizes[i] = vfwtest::VideoPacketBytes(path);
        }
        // Without this check an empty first movie would let any non-empty second one pass the
        // comparison below.
        EXPECT_GT(sizes[0], 0u);
        // More than double is required, so 10000 bytes at quality 1000 call for over 20000 at
        // 9500; a small chance difference does not pass.
        EXPECT_GT(sizes[1], sizes[0] * 2) << name;
    }
}

} // namespace
