// Movies written through the AVI services, as the readers see them.
#include "MovieOracle.h"
#include "MovieRecorder.h"

#include "tests/support/Pictures.h"

#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <mutex>
#include <thread>

using namespace vfwtest;

namespace {

// Records movies into a temporary directory and checks them with independent readers: ffprobe for
// stream facts, ffmpeg for decoded content, GStreamer for demuxed buffers. A test writes through
// MovieRecorder, may save a copy with AVISave while the streams are still open, then releases the
// recorder before reading, because the file is complete only then. What was decoded is compared
// with what the recorder kept or with data built by hand. Two things are shared between tests: the
// RIFF limit, put back in TearDown, and g_progress, which a test clears before a save that reports
// to it.
class MovieTest : public ::testing::Test {
protected:
    // The limit is not tied to one movie, so a small value left behind would split the files of
    // later tests in the same process.
    void TearDown() override { platform::vfw::SetRiffLimit(0); }

    testsupport::TempDir m_dir;
};

// The value that follows the first `tag` chunk header in the file.
std::uint32_t FirstValueOf(const std::string& path, const char* tag) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t at = bytes.find(tag);
    std::uint32_t value = 0;
    // Skips the four-byte tag and the four-byte size to reach the chunk's first value. A missing
    // tag gives ~0u, which no expected count or duration here equals.
    if (at != std::string::npos)
        std::memcpy(&value, bytes.data() + at + 8, 4);
    return at == std::string::npos ? ~0u : value;
}

// Every RIFF within the limit, the first an AVI and the rest AVIX.
void ExpectRiffs(const std::string& path, std::uint64_t limit, std::size_t atLeast) {
    const auto lists = TopLevelLists(path);
    // In a helper this ends only the helper; the calling test goes on with its other checks.
    ASSERT_GE(lists.size(), atLeast);
    for (std::size_t i = 0; i < lists.size(); ++i) {
        EXPECT_EQ(lists[i].form, i == 0 ? "RIFF AVI " : "RIFF AVIX") << "list " << i;
        // The size in a RIFF header leaves out the tag and the size field itself, so 8 bytes are
        // added to get the room the list takes in the file.
        EXPECT_LE(lists[i].size + 8, limit) << "list " << i;
    }
}

// What the save callback saw. Percentages end at 100, so the default cancelAt of 1000 lets a save
// run to its end.
struct Progress {
    std::vector<int> percents;
    std::vector<std::thread::id> threads;
    int cancelAt = 1000;
};
// Global because the callback is handed nothing but the percentage.
Progress g_progress;

BOOL RecordProgress(int percent) {
    g_progress.percents.push_back(percent);
    g_progress.threads.push_back(std::this_thread::get_id());
    // A true result asks AVISave to stop.
    return percent >= g_progress.cancelAt;
}

// A stream whose header is edited to last longer than its data is filled
// up to it as a recording fills a gap: repeats of the last picture (empty
// chunks), and silence.
TEST_F(MovieTest, AnEditedLengthIsFilledWithRepeatsAndSilence) {
    const std::string temp = m_dir.File("temp.avi"), saved = m_dir.File("saved.avi");
    MovieOptions options;
    options.sound = true;
    MovieRecorder movie(temp, options);
    ASSERT_EQ(movie.Status(), AVIERR_OK);
    // Sound is written after frames 14 and 29, making 44100 blocks; 30 frames at 15 a second also
    // last 2 s.
    ASSERT_EQ(movie.WriteInterleaved(30, 15, 22050), AVIERR_OK); // 2 s of each
    PAVISTREAM video = nullptr, sound = nullptr;
    ASSERT_EQ(CreateEditableStream(&video, movie.Video()), AVIERR_OK);
    ASSERT_EQ(CreateEditableStream(&sound, movie.Audio()), AVIERR_OK);
    AVISTREAMINFO info{};
    ASSERT_EQ(AVIStreamInfo(movie.Video(), &info, sizeof info), AVIERR_OK);
    // 45 frames at 15 a second make 3 s, so 15 frames have no data behind them.
    info.dwLength = 45;
    ASSERT_EQ(EditStreamSetInfo(video, &info, sizeof info), AVIERR_OK);
    ASSERT_EQ(AVIStreamInfo(movie.Audio(), &info, sizeof info), AVIERR_OK);
    // The extra 100 blocks make the sound end off a whole second, so filling rounded to seconds or
    // frames would be noticed.
    info.dwLength = 3 * 22050 + 100;
    ASSERT_EQ(EditStreamSetInfo(sound, &info, sizeof info), AVIERR_OK);
    ASSERT_EQ(AVIStreamInfo(sound, &info, sizeof info), AVIERR_OK);
    EXPECT_EQ(info.dwLength, 3u * 22050 + 100);
    // After the stream count come pairs of stream and options; a null stands for no options.
    ASSERT_EQ(AVISave(saved.c_str(), nullptr, nullptr, 2, video, nullptr, sound, nullptr),
              AVIERR_OK);
    AVIStreamRelease(video);
    AVIStreamRelease(sound);
    movie.Release();

    const ProbeResult probe = Probe(saved);
    ASSERT_TRUE(probe.ok) << probe.error;
    EXPECT_NEAR(std::stod(probe.Stream("video").at("duration")), 3.0, 1e-6);
    std::vector<std::uint8_t> expected = movie.ExpectedSound();
    // The gap is 66250 - 44100 = 22150 blocks of 4 bytes, which must decode as zeros.
    expected.resize(expected.size() + (22050 + 100) * 4, 0);
    EXPECT_TRUE(DecodeAudio(saved) == expected) << "the sound, then silence";
    // nb_frames is the length the file declares, while nb_read_packets counts what ffprobe really
    // read, so the two differ by the repeats.
    EXPECT_EQ(probe.Stream("video").at("nb_frames"), "45") << "30 pictures, 15 repeats";
    EXPECT_EQ(probe.Stream("video").at("nb_read_packets"), "30") << "a repeat holds nothing";
    const DemuxResult pictures = GstDemux(saved, "video_0", 0);
    EXPECT_TRUE(pictures.ok) << pictures.error;
    EXPECT_EQ(pictures.buffers, 30) << "a repeat holds no picture";
}

TEST_F(MovieTest, UncompressedMovieWithSoundReadsBackExactly) {
    const std::string path = m_dir.File("plain.avi");
    MovieOptions options;
    options.sound = true;
    {
        MovieRecorder movie(path, options);
        ASSERT_EQ(movie.Status(), AVIERR_OK);
        ASSERT_EQ(movie.WriteInterleaved(20, 15, 22050), AVIERR_OK);
        // WriteInterleaved() gave sound only after frame 14. This second buffer has another length
        // and brings the total to 22050 + 5000 = 27050 blocks.
        ASSERT_EQ(movie.WriteSound(5000), AVIERR_OK);
        // The readers open the file by its path, so it has to be completed before they are asked.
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
    // Times start at 0, so the last of 20 frames is shown at 19/15 s.
    EXPECT_NEAR(gstVideo.lastPts, 19.0 / 15, 1e-6);
    const DemuxResult gstAudio = GstDemux(path, "audio_0", 1);
    ASSERT_TRUE(gstAudio.ok) << gstAudio.error;
    EXPECT_EQ(gstAudio.bytes, 27050u * 4);
    const auto lists = TopLevelLists(path);
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0].form, "RIFF AVI ");
}

TEST_F(MovieTest, SavedCopyPlaysAtTheEditedRateWithItsDataUnchanged) {
    const std::string temp = m_dir.File("temp.avi"), saved = m_dir.File("saved.avi");
    MovieOptions options;
    options.compressor = "h264rgb";
    options.sound = true;
    MovieRecorder movie(temp, options);
    ASSERT_EQ(movie.Status(), AVIERR_OK);
    ASSERT_EQ(movie.WriteInterleaved(30, 15, 22050), AVIERR_OK);
    PAVISTREAM editable = nullptr;
    ASSERT_EQ(CreateEditableStream(&editable, movie.Video()), AVIERR_OK);
    AVISTREAMINFO info{};
    ASSERT_EQ(AVIStreamInfo(movie.Video(), &info, sizeof info), AVIERR_OK);
    EXPECT_EQ(info.dwLength, 30u);
    // Only the rate changes, with the scale still 1: the same 30 frames now take 3 s instead of 2.
    // The sound is saved from the unedited stream.
    info.dwRate = 10;
    ASSERT_EQ(EditStreamSetInfo(editable, &info, sizeof info), AVIERR_OK);
    g_progress = {};
    ASSERT_EQ(AVISave(saved.c_str(), nullptr, RecordProgress, 2, editable, nullptr, movie.Audio(),
                      nullptr),
              AVIERR_OK);
    AVIStreamRelease(editable);
    movie.Release();

    ASSERT_FALSE(g_progress.percents.empty());
    EXPECT_EQ(g_progress.percents.front(), 0);
    EXPECT_EQ(g_progress.percents.back(), 100);
    // Equal neighbours are allowed; a percentage may be reported twice but must not fall back.
    EXPECT_TRUE(std::is_sorted(g_progress.percents.begin(), g_progress.percents.end()));
    // The callback has to run on the thread that called AVISave, since it touches g_progress
    // without a lock.
    for (std::thread::id id : g_progress.threads)
        EXPECT_EQ(id, std::this_thread::get_id());

    ProbeResult probe = Probe(saved);
    ASSERT_TRUE(probe.ok) << probe.error;
    EXPECT_EQ(probe.Stream("video")["r_frame_rate"], "10/1");
    EXPECT_EQ(probe.Stream("video")["nb_read_packets"], "30");
    EXPECT_NEAR(std::stod(probe.Stream("video")["duration"]), 3.0, 1e-6);
    // An exact match needs a compressor that loses nothing, and also shows that the new rate left
    // the pictures alone.
    EXPECT_TRUE(DecodeVideo(saved) == movie.ExpectedVideo());
    EXPECT_TRUE(DecodeAudio(saved) == movie.ExpectedSound());
    EXPECT_NEAR(GstDemux(saved, "video_0", 0).lastPts, 2.9, 1e-6);
    EXPECT_EQ(GstDemux(saved, "audio_0", 1).bytes, movie.ExpectedSound().size());

    // The edit belongs to the editable stream, so the recording it was made from keeps its 15
    // frames a second.
    probe = Probe(temp);
    EXPECT_EQ(probe.Stream("video")["r_frame_rate"], "15/1");
    EXPECT_TRUE(DecodeVideo(temp) == movie.ExpectedVideo());
}

TEST_F(MovieTest, CancelledSaveLeavesNoFile) {
    const std::string temp = m_dir.File("temp.avi"), saved = m_dir.File("saved.avi");
    MovieRecorder movie(temp, MovieOptions{});
    ASSERT_EQ(movie.Status(), AVIERR_OK);
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(movie.WriteFrame(), AVIERR_OK);
    g_progress = {};
    g_progress.cancelAt = 50;
    EXPECT_EQ(AVISave(saved.c_str(), nullptr, RecordProgress, 1, movie.Video(), nullptr),
              AVIERR_USERABORT);
    // Requires a report of exactly 50 and none after the callback has asked to stop.
    EXPECT_EQ(g_progress.percents.back(), 50);
    movie.Release();
    // The -A option lists hidden names too, so a leftover working file would show as well as a
    // partial saved.avi.
    const auto run = testsupport::RunCommand("ls -A '" + m_dir.Path() + "'");
    EXPECT_EQ(run.out, "temp.avi\n");
}

TEST_F(MovieTest, PastTheRiffLimitVideoContinuesInOpenDmlLists) {
    // A raw 160 x 120 frame is 57600 bytes, so at most three fit in 204800. Forty frames need at
    // least 14 lists, well above the 10 asked for below.
    constexpr std::uint64_t kLimit = 200 * 1024;
    platform::vfw::SetRiffLimit(kLimit);
    const std::string path = m_dir.File("odml.avi");
    MovieRecorder movie(path, MovieOptions{});
    ASSERT_EQ(movie.Status(), AVIERR_OK);
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(movie.WriteFrame(), AVIERR_OK);
    movie.Release();

    ExpectRiffs(path, kLimit, 10);
    // The dmlh value counts the frames of all lists together, not just those in the first.
    EXPECT_EQ(FirstValueOf(path, "dmlh"), 40u);
    // 1000000 / 15 is 66666.67, and the fraction is dropped.
    EXPECT_EQ(FirstValueOf(path, "avih") /* microseconds a frame */, 66666u);
    ProbeResult probe = Probe(path);
    ASSERT_TRUE(probe.ok) << probe.error;
    EXPECT_EQ(probe.Stream("video")["nb_frames"], "40");
    EXPECT_EQ(probe.Stream("video")["nb_read_packets"], "40");
    EXPECT_TRUE(DecodeVideo(path) == movie.ExpectedVideo());
    const DemuxResult gst = GstDemux(path, "video_0", 0);
    EXPECT_EQ(gst.buffers, 40) << gst.error;
    EXPECT_NEAR(gst.lastPts, 39.0 / 15, 1e-6);
}

// Repeats past the RIFF limit: the standard indexes of the later lists
// hold them as empty entries that are no key frames, and readers keep the
// pictures' times over them there too.
TEST_F(MovieTest, RepeatsKeepTheirTimeInOpenDmlLists) {
    constexpr std::uint64_t kLimit = 200 * 1024;
    platform::vfw::SetRiffLimit(kLimit);
    const std::string path = m_dir.File("odml.avi");
    MovieRecorder movie(path, MovieOptions{});
    ASSERT_EQ(movie.Status(), AVIERR_OK);
    std::vector<std::int64_t> pictures;
    for (int i = 0; i < 60; ++i) {
        const bool repeat = i % 3 != 0; // a frame, then two repeats of it
        if (!repeat)
            pictures.push_back(i);
        // Both calls move the recorder's frame number on, so it stays equal to i and the pictures
        // land at 0, 3, 6 and so on up to 57.
        ASSERT_EQ(repeat ? movie.WriteRepeat() : movie.WriteFrame(), AVIERR_OK);
    }
    movie.Release();

    // Only 20 of the 60 entries carry data, so fewer lists are needed than for a movie of full
    // frames.
    ExpectRiffs(path, kLimit, 5);
    EXPECT_EQ(FirstValueOf(path, "dmlh"), 60u);
    const std::vector<IndexedChunk> index = GstIndex(path, 0);
    ASSERT_EQ(index.size(), 60u);
    for (std::size_t i = 0; i < index.size(); ++i) {
        EXPECT_EQ(index[i].size == 0, i % 3 != 0) << i;
        EXPECT_EQ(index[i].key, i % 3 == 0) << i;
    }
    // The repeats give no pictures but still take time, so the decoded times step by 3.
    EXPECT_EQ(DecodedFrameTimes(path), pictures);
    EXPECT_TRUE(DecodeVideo(path) == movie.ExpectedVideo());
    const DemuxResult gst = GstDemux(path, "video_0", 0);
    ASSERT_EQ(gst.pts.size(), pictures.size()) << gst.error;
    // Compares every time, not just the last: the second picture is due at 3/15 = 0.2 s.
    for (std::size_t i = 0; i < pictures.size(); ++i)
        EXPECT_NEAR(gst.pts[i], pictures[i] / 15.0, 1e-6);
}

TEST_F(MovieTest, OpenDmlMovieWithSoundSavesIntoOpenDmlLists) {
    constexpr std::uint64_t kLimit = 256 * 1024;
    platform::vfw::SetRiffLimit(kLimit);
    const std::string temp = m_dir.File("temp.avi"), saved = m_dir.File("saved.avi");
    MovieOptions options;
    options.sound = true;
    MovieRecorder movie(temp, options);
    ASSERT_EQ(movie.Status(), AVIERR_OK);
    // Five frames last as long as 7350 blocks, a third of a second, so the nine sound buffers keep
    // pace with the picture and fall into different lists.
    ASSERT_EQ(movie.WriteInterleaved(45, 5, 7350), AVIERR_OK); // sound a third of a second
    ASSERT_EQ(
        AVISave(saved.c_str(), nullptr, nullptr, 2, movie.Video(), nullptr, movie.Audio(), nullptr),
        AVIERR_OK);
    movie.Release();

    // The limit also holds for the file AVISave writes, so the recording and its copy must pass
    // the same checks.
    for (const std::string& path : {temp, saved}) {
        SCOPED_TRACE(path);
        ExpectRiffs(path, kLimit, 10);
        ProbeResult probe = Probe(path);
        ASSERT_TRUE(probe.ok) << probe.error;
        EXPECT_EQ(probe.Stream("video")["nb_read_packets"], "45");
        EXPECT_TRUE(DecodeVideo(path) == movie.ExpectedVideo());
        EXPECT_TRUE(DecodeAudio(path) == movie.ExpectedSound());
        EXPECT_EQ(GstDemux(path, "video_0", 0).buffers, 45);
        EXPECT_EQ(GstDemux(path, "audio_0", 1).bytes, movie.ExpectedSound().size());
    }
}

TEST_F(MovieTest, SkippedSamplesKeepLaterOnesInTime) {
    const std::string path = m_dir.File("gaps.avi");
    MovieOptions options;
    options.sound = true;
    options.channels = 1;
    MovieRecorder movie(path, options);
    ASSERT_EQ(movie.Status(), AVIERR_OK);
    std::vector<std::uint8_t> frame = MakeFrame(160, 120, 0);
    std::vector<std::uint8_t> sound = MakeSound(1000, 1, 0);
    // Writes straight to the streams, past the recorder's own counters and kept data, which is why
    // the expected sound is built by hand below. Frame 2 is left out.
    for (LONG at : {0, 1, 3})
        ASSERT_EQ(AVIStreamWrite(movie.Compressed(), at, 1, frame.data(), LONG(frame.size()),
                                 AVIIF_KEYFRAME, nullptr, nullptr),
                  AVIERR_OK);
    for (LONG at : {0, 2000})
        ASSERT_EQ(AVIStreamWrite(movie.Audio(), at, 1000, sound.data(), LONG(sound.size()),
                                 AVIIF_KEYFRAME, nullptr, nullptr),
                  AVIERR_OK);
    // Blocks 0 to 2999 are already covered by now, so a write at 10 is refused; the comparison at
    // the end shows that it changed nothing.
    EXPECT_EQ(AVIStreamWrite(movie.Audio(), 10, 1000, sound.data(), LONG(sound.size()), 0, nullptr,
                             nullptr),
              AVIERR_BADPARAM); // already written
    movie.Release();

    ProbeResult probe = Probe(path);
    // The skipped frame counts towards the length, and the last picture keeps its place at 3/15 s.
    EXPECT_EQ(probe.Stream("video")["nb_frames"], "4");
    EXPECT_NEAR(GstDemux(path, "video_0", 0).lastPts, 3.0 / 15, 1e-6);
    std::vector<std::uint8_t> expected = sound;
    // Mono blocks are 2 bytes: 2000 bytes of sound, then zeros up to byte 4000, which is block
    // 2000, where the second write begins.
    expected.resize(4000, 0);
    expected.insert(expected.end(), sound.begin(), sound.end());
    EXPECT_TRUE(DecodeAudio(path) == expected);
}

// A recording stopped before its first frame still gives movies that
// ffprobe reads. (GStreamer's avidemux refuses AVI files without data, ours
// and ffmpeg's alike, so it is not asked here.)
TEST_F(MovieTest, EmptyMovieAndItsSavedCopyAreReadable) {
    const std::string temp = m_dir.File("temp.avi"), saved = m_dir.File("saved.avi");
    MovieOptions options;
    options.compressor = "h264rgb";
    options.sound = true;
    MovieRecorder movie(temp, options);
    ASSERT_EQ(movie.Status(), AVIERR_OK);
    g_progress = {};
    ASSERT_EQ(AVISave(saved.c_str(), nullptr, RecordProgress, 2, movie.Video(), nullptr,
                      movie.Audio(), nullptr),
              AVIERR_OK);
    // With nothing to copy, the start and the end are still reported, once each.
    EXPECT_EQ(g_progress.percents, (std::vector<int>{0, 100}));
    movie.Release();
    for (const std::string& path : {temp, saved}) {
        SCOPED_TRACE(path);
        ProbeResult probe = Probe(path);
        ASSERT_TRUE(probe.ok) << probe.error;
        // Both streams must be described in full by the headers alone, since there is no data to
        // recognise them from.
        ASSERT_EQ(probe.streams.size(), 2u);
        EXPECT_EQ(probe.Stream("video")["codec_name"], "h264");
        EXPECT_EQ(probe.Stream("audio")["codec_name"], "pcm_s16le");
        EXPECT_TRUE(DecodeVideo(path).empty());
    }
}

// Chunks may be empty (zero-length writes are allowed): a movie of nothing
// else is still copied into a saved one, its progress counted to the end.
TEST_F(MovieTest, MovieOfEmptyChunksSavesByCopy) {
    const std::string temp = m_dir.File("temp.avi"), saved = m_dir.File("saved.avi");
    MovieOptions options;
    options.sound = true;
    MovieRecorder movie(temp, options);
    ASSERT_EQ(movie.Status(), AVIERR_OK);
    // These go to the uncompressed stream directly, so no compressor sees the empty input.
    for (LONG at : {0, 1, 2})
        ASSERT_EQ(
            AVIStreamWrite(movie.Video(), at, 1, nullptr, 0, AVIIF_KEYFRAME, nullptr, nullptr),
            AVIERR_OK);
    g_progress = {};
    // Sound first is not the file's own order: the chunks are copied.
    ASSERT_EQ(AVISave(saved.c_str(), nullptr, RecordProgress, 2, movie.Audio(), nullptr,
                      movie.Video(), nullptr),
              AVIERR_OK);
    movie.Release();
    ASSERT_FALSE(g_progress.percents.empty());
    // There is not one byte to measure progress by, yet the save has to report its end.
    EXPECT_EQ(g_progress.percents.back(), 100);
    ProbeResult probe = Probe(saved);
    ASSERT_TRUE(probe.ok) << probe.error;
    EXPECT_EQ(probe.Stream("video")["nb_frames"], "3");
}

// Frames from one thread and sound from another, kept apart by the
// caller's lock as the generator does: both streams come back whole.
TEST_F(MovieTest, VideoAndSoundFromTwoThreadsStayWhole) {
    const std::string path = m_dir.File("threads.avi");
    MovieOptions options;
    options.compressor = "ffvhuff";
    options.sound = true;
    MovieRecorder movie(path, options);
    ASSERT_EQ(movie.Status(), AVIERR_OK);
    // Guards the recorder as well as the file, because its write methods change counters and kept
    // data without a lock of their own.
    std::mutex callerLock;
    std::thread sound([&] {
        for (int i = 0; i < 20; ++i) {
            std::lock_guard lock(callerLock);
            // 20 x 2205 blocks are 2 s, the same as the 30 frames. The order in which the two
            // threads get the lock varies, so the streams are compared one by one and not by their
            // layout in the file.
            EXPECT_EQ(movie.WriteSound(2205), AVIERR_OK);
        }
    });
    for (int i = 0; i < 30; ++i) {
        std::lock_guard lock(callerLock);
        ASSERT_EQ(movie.WriteFrame(), AVIERR_OK);
    }
    // The sound thread must have finished before Release() clears the streams it writes to.
    sound.join();
    movie.Release();
    EXPECT_TRUE(DecodeVideo(path) == movie.ExpectedVideo());
    EXPECT_TRUE(DecodeAudio(path) == movie.ExpectedSound());
    EXPECT_EQ(GstDemux(path, "video_0", 0).buffers, 30);
    EXPECT_EQ(GstDemux(path, "audio_0", 1).bytes, movie.ExpectedSound().size());
}

} // namespace
