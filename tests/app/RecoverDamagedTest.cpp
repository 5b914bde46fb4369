// `vistrel --recover` on a leftover whose header list was torn or damaged:
// a crash in the middle of the once-a-second header rewrite, or bytes gone
// bad. The recording keeps a second copy of its stream headers that is
// written once, so the movie is rebuilt from it and its chunks exactly as
// the undamaged leftover would be; a leftover without that copy is kept
// and said, never removed or saved as a movie no player opens.
#include "tests/app/LeftoverTest.h"
#include "tests/support/ProgramBinary.h"
#include "tests/vfw/MovieOracle.h"

#include <filesystem>

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

constexpr char kCopySignature[] = "vistrel-headers1";

// The bytes before the header copy: the header list that is rewritten.
std::size_t HeaderListEnd(const std::string& bytes) {
    const std::size_t copy = bytes.find(kCopySignature);
    return copy == std::string::npos ? bytes.find("movi") : copy;
}

void Put32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + std::size_t(i)] = char(value >> (8 * i));
}

struct Damage {
    const char* name;
    void (*apply)(std::string& bytes);
};

void PrintTo(const Damage& d, std::ostream* os) {
    *os << d.name;
}

const Damage kDamages[] = {
    // A page of the header list lost while it was rewritten.
    {"FirstPageZeroed", [](std::string& b) { std::fill(b.begin(), b.begin() + 4096, '\0'); }},
    {"StreamHeadersGarbled",
     [](std::string& b) {
         const std::size_t end = HeaderListEnd(b);
         for (std::size_t at = b.find("strh"); at < end; at = b.find("strh", at + 1))
             std::fill(b.begin() + long(at) + 8, b.begin() + long(at) + 8 + 56, '\xA5');
     }},
    {"UnknownCodec", [](std::string& b) { b.replace(b.find("strf") + 8 + 16, 4, "QQQQ"); }},
    {"ImpossibleSize", [](std::string& b) { Put32(b, b.find("strf") + 8 + 4, 0x7FFFFFFF); }},
};

class DamagedHeader : public LeftoverTest, public ::testing::WithParamInterface<Damage> {
protected:
    // The movie --recover saves of the leftover at `path` as it is, from a
    // folder of its own.
    std::string RecoveredIntact(const std::string& path) {
        fs::copy_file(path, intactTemp.File(fs::path(path).filename()));
        auto recover = testsupport::Start(
            {.args = {"--recover", intactOut.Path()}, .env = {{"TMPDIR", intactTemp.Path()}}});
        EXPECT_EQ(recover->Wait(30000), 0) << recover->Err();
        return FirstLine(recover->Out());
    }

    TempDir intactTemp, intactOut;
};

} // namespace

TEST_P(DamagedHeader, IsRebuiltFromItsCopyAndTheChunks) {
    const std::string leftover = KilledRecording(3000, true);
    ASSERT_FALSE(leftover.empty());
    const std::string intact = RecoveredIntact(leftover);
    ASSERT_TRUE(vfwtest::HasVideo(intact, "rawvideo", 200, 100));
    std::string bytes = Bytes(leftover);
    GetParam().apply(bytes);
    Overwrite(leftover, bytes);

    auto recover = Start({"--recover", out.Path()});
    ASSERT_EQ(recover->Wait(30000), 0) << recover->Err();
    const std::string movie = FirstLine(recover->Out());
    ASSERT_EQ(movie.rfind(out.File("vistrel-"), 0), 0u) << recover->Err();
    EXPECT_TRUE(fs::is_empty(temp.Path())) << "removed once its copy is complete";

    const vfwtest::ProbeResult probe = vfwtest::Probe(movie), expected = vfwtest::Probe(intact);
    ASSERT_TRUE(probe.ok) << probe.error;
    EXPECT_TRUE(vfwtest::HasVideo(movie, "rawvideo", 200, 100));
    EXPECT_EQ(probe.Stream("video").at("nb_read_packets"),
              expected.Stream("video").at("nb_read_packets"));
    EXPECT_EQ(probe.Stream("video").at("r_frame_rate"),
              expected.Stream("video").at("r_frame_rate"));
    EXPECT_TRUE(vfwtest::DecodeVideo(movie) == vfwtest::DecodeVideo(intact)) << "frame for frame";
    const std::vector<std::uint8_t> sound = vfwtest::DecodeAudio(movie);
    EXPECT_GE(sound.size(), 2u * 48000 * 4) << "2 s of sound and more";
    EXPECT_TRUE(sound == vfwtest::DecodeAudio(intact)) << "sample for sample";
    const vfwtest::DemuxResult gst = vfwtest::GstDemux(movie, "video_0", 0);
    EXPECT_TRUE(gst.ok) << gst.error;
    EXPECT_EQ(std::to_string(gst.buffers), probe.Stream("video").at("nb_read_packets"));
    EXPECT_TRUE(vfwtest::GstDemux(movie, "audio_0", 1).ok);
}

INSTANTIATE_TEST_SUITE_P(EachDamage, DamagedHeader, ::testing::ValuesIn(kDamages),
                         [](const auto& test) { return std::string(test.param.name); });

namespace {

// A leftover whose copy of its headers is gone too (or one written before
// recordings kept such a copy).
class DamagedWithoutACopy : public DamagedHeader {};

} // namespace

TEST_P(DamagedWithoutACopy, IsKeptAndSaid) {
    const std::string leftover = KilledRecording(1500, false);
    ASSERT_FALSE(leftover.empty());
    std::string bytes = Bytes(leftover);
    const std::size_t copy = bytes.find(kCopySignature);
    ASSERT_NE(copy, std::string::npos) << "a recording keeps a copy of its headers";
    bytes.replace(copy, 16, "something-else!!");
    GetParam().apply(bytes);
    Overwrite(leftover, bytes);

    auto recover = Start({"--recover", out.Path()});
    EXPECT_EQ(recover->Wait(30000), 1) << recover->Err();
    EXPECT_NE(recover->Err().find("could not save " + leftover +
                                  ": its header is damaged and no whole copy of it is left; it "
                                  "stays where it is"),
              std::string::npos)
        << recover->Err();
    EXPECT_EQ(recover->Out(), "") << "no movie that no player opens";
    EXPECT_TRUE(fs::is_empty(out.Path()));
    EXPECT_EQ(Bytes(leftover), bytes) << "kept as it was";
}

INSTANTIATE_TEST_SUITE_P(EachDamage, DamagedWithoutACopy, ::testing::ValuesIn(kDamages),
                         [](const auto& test) { return std::string(test.param.name); });
