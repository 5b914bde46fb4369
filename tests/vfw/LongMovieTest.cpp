// A real recording past 4 GiB: 1920 x 1080 uncompressed frames with sound,
// read by ffprobe and GStreamer with the exact frame count.
#include "MovieOracle.h"
#include "MovieRecorder.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <unistd.h>

using namespace vfwtest;

namespace {

// Records 700 uncompressed frames with sound and checks that ffprobe and GStreamer find all of
// them. At 3 bytes a pixel a frame takes 6220800 bytes, so the pictures alone come to 4354560000,
// just over the 4294967296 of 4 GiB. The test skips itself when the chosen folder lacks room, and
// removes the movie however it ends.
constexpr int kWidth = 1920, kHeight = 1080, kFrames = 700;
constexpr std::uint64_t kNeeded = 5ull << 30; // the movie, its indexes and some room

// An empty TMPDIR counts as unset.
std::string Folder() {
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : VFW_LONG_TEST_FOLDER;
}

// Counts the blocks open to ordinary users. A failed query gives 0, which leads to a skip.
std::uint64_t FreeBytes(const std::string& folder) {
    struct statvfs fs {};
    return statvfs(folder.c_str(), &fs) == 0 ? std::uint64_t(fs.f_bavail) * fs.f_frsize : 0;
}

// Removes the movie whatever the outcome.
struct RemoveAfter {
    std::string path;
    ~RemoveAfter() { std::remove(path.c_str()); }
};

TEST(LongMovieTest, UncompressedMoviePastFourGigabytesKeepsEveryFrame) {
    const std::string folder = Folder();
    const std::uint64_t free = FreeBytes(folder);
    if (free < kNeeded)
        GTEST_SKIP() << "skipped: " << folder << " has " << (free >> 20) << " MiB free, the "
                     << "movie needs " << (kNeeded >> 20) << " MiB";
    // Declared before the recorder, so it is destroyed after it and the file is closed before
    // removal. The process id keeps parallel runs apart.
    const RemoveAfter movieFile{folder + "/vistrel-long-" + std::to_string(getpid()) + ".avi"};
    const std::string& path = movieFile.path;

    MovieOptions options;
    options.width = kWidth;
    options.height = kHeight;
    options.sound = true;
    options.samplesPerSec = 44100;
    // Saves holding over 4 GB in memory; the expected video is then just the last frame.
    options.keepAllFrames = false;
    MovieRecorder movie(path, options);
    ASSERT_EQ(movie.Status(), AVIERR_OK);
    for (int i = 0; i < kFrames; ++i) {
        ASSERT_EQ(movie.WriteFrame(), AVIERR_OK) << "frame " << i;
        // One second of sound follows every 15 frames, first after frame 14, 46 times in all.
        if (i % 15 == 14) {
            ASSERT_EQ(movie.WriteSound(44100), AVIERR_OK);
        }
    }
    const std::vector<std::uint8_t> last = movie.ExpectedVideo();
    const std::uint64_t soundBytes = movie.ExpectedSound().size();
    movie.Release();

    const ProbeResult probe = Probe(path);
    ASSERT_TRUE(probe.ok) << probe.error;
    EXPECT_GT(std::stoull(probe.format.at("size")), 4ull << 30);
    Fields video = probe.Stream("video");
    EXPECT_EQ(video["nb_frames"], std::to_string(kFrames));
    EXPECT_EQ(video["nb_read_packets"], std::to_string(kFrames));
    // Sound is counted in samples of 4 bytes, not in chunks.
    EXPECT_EQ(probe.Stream("audio")["nb_frames"], std::to_string(soundBytes / 4));

    EXPECT_TRUE(DecodeVideoFrame(path, kFrames - 1) == last);

    const DemuxResult gstVideo = GstDemux(path, "video_0", 0);
    ASSERT_TRUE(gstVideo.ok) << gstVideo.error;
    EXPECT_EQ(gstVideo.buffers, kFrames);
    const DemuxResult gstAudio = GstDemux(path, "audio_0", 1);
    EXPECT_EQ(gstAudio.bytes, soundBytes);
}

} // namespace
