// Movies written through the AVI services, as the readers see them.
#include "MovieOracle.h"
#include "MovieRecorder.h"

#include "tests/support/Pictures.h"

#include <gtest/gtest.h>

using namespace vfwtest;

namespace {

class MovieTest : public ::testing::Test {
protected:
    testsupport::TempDir m_dir;
};

TEST_F(MovieTest, UncompressedMovieWithSoundReadsBackExactly) {
    const std::string path = m_dir.File("plain.avi");
    MovieOptions options;
    options.sound = true;
    {
        MovieRecorder movie(path, options);
        ASSERT_EQ(movie.Status(), AVIERR_OK);
        for (int i = 0; i < 20; ++i) {
            ASSERT_EQ(movie.WriteFrame(), AVIERR_OK);
            if (i % 15 == 14) {
                ASSERT_EQ(movie.WriteSound(22050), AVIERR_OK);
            }
        }
        ASSERT_EQ(movie.WriteSound(5000), AVIERR_OK);
        movie.Release();
        EXPECT_EQ(DecodeVideo(path), movie.ExpectedVideo());
        EXPECT_EQ(DecodeAudio(path), movie.ExpectedSound());
    }
    const ProbeResult probe = Probe(path);
    ASSERT_TRUE(probe.ok) << probe.error;
    Fields video = probe.Stream("video"), audio = probe.Stream("audio");
    EXPECT_EQ(video["nb_frames"], "20");
    EXPECT_EQ(video["nb_read_packets"], "20");
    EXPECT_EQ(video["width"], "160");
    EXPECT_EQ(video["height"], "120");
    EXPECT_EQ(video["r_frame_rate"], "15/1");
    EXPECT_EQ(audio["sample_rate"], "22050");
    EXPECT_EQ(audio["channels"], "2");
    EXPECT_EQ(audio["codec_name"], "pcm_s16le");
    const DemuxResult gstVideo = GstDemux(path, "video_0", 0);
    ASSERT_TRUE(gstVideo.ok) << gstVideo.error;
    EXPECT_EQ(gstVideo.buffers, 20);
    EXPECT_NEAR(gstVideo.lastPts, 19.0 / 15, 1e-6);
    const DemuxResult gstAudio = GstDemux(path, "audio_0", 1);
    ASSERT_TRUE(gstAudio.ok) << gstAudio.error;
    EXPECT_EQ(gstAudio.bytes, 27050u * 4);
    const auto lists = TopLevelLists(path);
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0].form, "RIFF AVI ");
}

} // namespace
