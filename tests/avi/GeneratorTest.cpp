// The AVI generator: frame format, file names, every failing step of
// OpenEngine, and the end of a recording with its save.
#include "tests/avi/GeneratorFixture.h"
#include "tests/support/SmallDisk.h"
#include "tests/vfw/MovieOracle.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

using avitest::GeneratorTest;

// Width and height are the differences of the rectangle's edges, each cut down to a multiple of
// four: 643 by 481 gives 640 by 480. The second rectangle is 3 wide, which rounds to 0, so its
// image size is 0 too. Negative edges are fine, since -8 to 8 is simply 16.
TEST(GeneratorFormat, FrameFormatIsRoundedDownToMultiplesOfFour) {
    struct Case {
        RECT rect;
        LONG width, height;
        DWORD size;
    } cases[] = {{{0, 0, 643, 481}, 640, 480, 921600},
                 {{10, 20, 13, 120}, 0, 100, 0},
                 {{-8, -8, 8, 8}, 16, 16, 768},
                 {{0, 0, 36, 4}, 36, 4, 432}};
    for (const Case& c : cases) {
        CAVIGenerator generator;
        generator.SetFrameFormat(c.rect);
        const BITMAPINFOHEADER& h = *generator.FrameFormat();
        EXPECT_EQ(h.biSize, 40u);
        EXPECT_EQ(h.biWidth, c.width);
        EXPECT_EQ(h.biHeight, c.height);
        EXPECT_EQ(h.biPlanes, 1);
        EXPECT_EQ(h.biBitCount, 24);
        EXPECT_EQ(h.biCompression, BI_RGB);
        // A width divisible by four makes each 24-bit row a multiple of four bytes, as a DIB row
        // must be, so no padding enters the size: 36 * 3 = 108 bytes a row, times 4 rows, is 432.
        EXPECT_EQ(h.biSizeImage, c.size);
    }
}

TEST(GeneratorFormat, FileNamesWithoutAviGetTheExtension) {
    // The expected names show where the extension is added. "gravity.mpg" stays as it is, having
    // the letters "avi" inside its first word, while "CLIP.AVI" gets a second extension because
    // upper-case letters do not count. An empty name becomes the bare ".avi".
    const std::pair<const char*, const char*> cases[] = {{"", ".avi"},
                                                         {"clip", "clip.avi"},
                                                         {"clip.avi", "clip.avi"},
                                                         {"gravity.mpg", "gravity.mpg"},
                                                         {"CLIP.AVI", "CLIP.AVI.avi"},
                                                         {"/tmp/x", "/tmp/x.avi"}};
    for (const auto& [name, expected] : cases) {
        CAVIGenerator generator;
        generator.SetOutputFile(name);
        EXPECT_EQ(generator.m_strFile, expected);
        // The constructor with arguments has to apply the same name and size rules as
        // SetOutputFile and SetFrameFormat, so 643 becomes 640 here as well.
        CAVIGenerator named(name, RECT{0, 0, 643, 481}, 25);
        EXPECT_EQ(named.m_strFile, expected);
        EXPECT_EQ(named.m_dwRate, 25u);
        EXPECT_EQ(named.FrameFormat()->biWidth, 640);
    }
    // A generator nobody has configured still has a usable name and rate, and an empty error text
    // rather than a null one.
    CAVIGenerator plain;
    EXPECT_EQ(plain.m_strFile, "Untitled.avi");
    EXPECT_EQ(plain.m_dwRate, 30u);
    EXPECT_STREQ(plain.LastError(), "");
}

TEST_F(GeneratorTest, TheTemporaryMovieIsPrivateUniqueAndGoneAfterwards) {
    // Both recordings are open at the same moment, so the second cannot reuse a name that the
    // first has already given up.
    CAVIGenerator first, second;
    OpenVideo(first);
    OpenVideo(second);
    const auto temps = TempMovies();
    ASSERT_EQ(temps.size(), 2u) << "two recordings, two names";
    for (const std::string& name : temps) {
        EXPECT_EQ(name.substr(name.size() - 4), ".avi");
        struct stat st {};
        ASSERT_EQ(stat(Saved(name).c_str(), &st), 0);
        // The mask drops the file type from st_mode and leaves the permission bits: read and write
        // for the owner, nothing for the group or others.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    // While the engine is open, the output name is the temporary movie's name; the name the person
    // chooses comes later, from the save dialog in CloseEngine.
    EXPECT_EQ(first.m_strFile, first.m_szTempFile);
    // With m_bDiscard set before the call, CloseEngine deletes the temporary movie and asks for no
    // save name. It must be set again for each recording, because CloseEngine puts it back to
    // FALSE, as checked below.
    first.m_bDiscard = TRUE;
    first.CloseEngine(AUDIO_OFF);
    second.m_bDiscard = TRUE;
    second.CloseEngine(AUDIO_OFF);
    EXPECT_TRUE(TempMovies().empty());
    EXPECT_FALSE(first.m_bDiscard);
    EXPECT_TRUE(m_shell.SaveRequests().empty());
}

// One step of OpenEngine that fails, with the code and the text the caller must get. The fault is
// a call to fail, with an error code where one is given, or "compressor" or "audio" for a chooser
// that the person leaves without a choice.
struct OpenFailure {
    const char* name;
    const char* fault;
    // The number of matching calls that succeed before the fault strikes. With 1, the video
    // stream's call passes and the same call for the audio stream fails.
    int skip;
    int audioMode;
    HRESULT result;
    const char* text; // "%s" stands for the temporary movie's name
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its reports in
// place of the struct's raw bytes.
void PrintTo(const OpenFailure& f, std::ostream* os) {
    *os << f.name;
}

class OpenEngineFailure : public GeneratorTest, public testing::WithParamInterface<OpenFailure> {};

// Each case prepares answers for both choosers, spoils one step, and then checks the returned
// code, the error text and the clean-up. OpenEngine reports through its result and LastError,
// without a message box of its own for these failures.
TEST_P(OpenEngineFailure, SaysWhyAndLeavesNothingBehind) {
    const OpenFailure& f = GetParam();
    CAVIGenerator generator;
    generator.SetFrameFormat(RECT{0, 0, 32, 16});
    generator.SetOutputFile("");
    // strcmp gives 0 for equal strings, so "dib" is the answer in all cases but the compressor
    // one. That case names a compressor that ends in "No compressor is selected."
    m_shell.AnswerCompressor(std::strcmp(f.fault, "compressor") ? "dib" : "none-offered");
    // In the "audio" case no format is queued, which the generator sees as a cancelled chooser. In
    // the other cases the format is ready, even where AUDIO_OFF means it is not asked for.
    if (std::strcmp(f.fault, "audio"))
        m_shell.AnswerAudioFormat(platform::AudioFormatOption{22050, 16, 1});
    // The fault stays armed until the test's scope ends, so CloseEngine below also runs under it
    // and must still clean up.
    platform::fault::Scoped fault(f.fault, f.skip);

    EXPECT_EQ(generator.OpenEngine(f.audioMode), f.result);
    std::string text = f.text;
    // The placeholder can be filled in only after OpenEngine, which makes up the temporary name.
    // Texts without "%s" are compared as they stand.
    if (const auto at = text.find("%s"); at != std::string::npos)
        text.replace(at, 2, generator.m_szTempFile);
    EXPECT_EQ(generator.LastError(), text);
    EXPECT_TRUE(m_shell.Messages().empty()) << "the caller shows the text";

    // A caller has to close the engine even after a failed open: whatever was made before the
    // failing step, such as the file or the video stream, is released here.
    generator.m_bDiscard = TRUE;
    generator.CloseEngine(f.audioMode);
    EXPECT_TRUE(TempMovies().empty());
    EXPECT_TRUE(m_shell.SaveRequests().empty());
    EXPECT_EQ(generator.m_pAudioStream, nullptr);
}

// The cases follow OpenEngine's order: file, video stream, compressor, compressed stream, video
// format, then the same for sound. A failing AVI call has its own code returned unchanged, while a
// chooser without a result gives -1. Some codes add a sentence to the step's text; others, such as
// AVIERR_ERROR on opening the file, leave the step's text alone.
INSTANTIATE_TEST_SUITE_P(
    Steps, OpenEngineFailure,
    testing::Values(
        OpenFailure{"FileOpen", "AVIFileOpen:AVIERR_FILEOPEN", 0, AUDIO_OFF, AVIERR_FILEOPEN,
                    "AVI Engine failed to initialize. Check filename %s.A disk error occurred "
                    "while opening the file."},
        OpenFailure{"FileOpenClassNotRegistered", "AVIFileOpen:REGDB_E_CLASSNOTREG", 0, AUDIO_OFF,
                    REGDB_E_CLASSNOTREG,
                    "AVI Engine failed to initialize. Check filename %s.According to the "
                    "registry, the type of file specified in AVIFileOpen does not have a handler "
                    "to process it"},
        OpenFailure{"FileOpenOtherReason", "AVIFileOpen:AVIERR_ERROR", 0, AUDIO_OFF, AVIERR_ERROR,
                    "AVI Engine failed to initialize. Check filename %s."},
        OpenFailure{"VideoStreamReadOnly", "AVIFileCreateStream:AVIERR_READONLY", 0, AUDIO_OFF,
                    AVIERR_READONLY,
                    "AVI Stream creation failed. Check Bitmap info. Read only file."},
        OpenFailure{"VideoStreamMemory", "AVIFileCreateStream:AVIERR_MEMORY", 0, AUDIO_OFF,
                    AVIERR_MEMORY, "AVI Stream creation failed. Check Bitmap info."},
        OpenFailure{"NoCompressorChosen", "compressor", 0, AUDIO_OFF, -1,
                    "No compressor is selected."},
        OpenFailure{"CompressionUnsupported", "AVIMakeCompressedStream:AVIERR_UNSUPPORTED", 0,
                    AUDIO_OFF, AVIERR_UNSUPPORTED,
                    "AVI Compressed Stream creation failed.Compression is not supported for this "
                    "type of data. This error might be returned if you try to compress data that "
                    "is not audio or video."},
        OpenFailure{
            "NoSuitableCompressor", "AVIMakeCompressedStream:AVIERR_NOCOMPRESSOR", 0, AUDIO_OFF,
            AVIERR_NOCOMPRESSOR,
            "AVI Compressed Stream creation failed. A suitable compressor cannot be found."},
        OpenFailure{"CompressedStreamMemory", "AVIMakeCompressedStream:AVIERR_MEMORY", 0, AUDIO_OFF,
                    AVIERR_MEMORY,
                    "AVI Compressed Stream creation failed. There is not enough memory to "
                    "complete the operation."},
        OpenFailure{"VideoFormat", "AVIStreamSetFormat", 0, AUDIO_OFF, AVIERR_BADFORMAT,
                    "AVI Compressed Stream format setting failed."},
        OpenFailure{"AudioFormatCancelled", "audio", 0, AUDIO_ON, -1,
                    "user has not selected audio format."},
        OpenFailure{"AudioChooserFails", "acmFormatChoose", 0, AUDIO_ON, -1,
                    "There is some problem with your audio device."},
        OpenFailure{"AudioStreamReadOnly", "AVIFileCreateStream:AVIERR_READONLY", 1, AUDIO_ON,
                    AVIERR_READONLY, "AVI audio stream creation failed. Read only file."},
        OpenFailure{"AudioFormat", "AVIStreamSetFormat", 1, AUDIO_ON, AVIERR_BADFORMAT,
                    "AVI Compressed Audio Stream format setting failed."}),
    [](const testing::TestParamInfo<OpenFailure>& test) { return std::string(test.param.name); });

// Unlike a failed audio stream or format, a failed sound buffer or input device does not stop the
// recording. OpenEngine still returns 0, so LastError and the message are how the caller learns
// that the movie will be silent.
TEST_F(GeneratorTest, SoundThatCannotStartIsReportedOnceAndThePictureRecordedAlone) {
    // The fault, the generator's text, and what is said: the device's reason too.
    const struct {
        // The two texts differ when the device gives a reason: LastError keeps the short form, and
        // the message adds a colon and the device's explanation. The failed allocation has no such
        // reason, so both are equal.
        const char *fault, *text, *said;
    } cases[] = {{"GlobalAlloc", "Could not allocate memory to audio buffer",
                  "Could not allocate memory to audio buffer"},
                 {"waveInOpen=2", "Could not open audio device for recording",
                  "Could not open audio device for recording: Specified device identifier is "
                  "out of range."}};
    for (const auto& [fault, text, said] : cases) {
        // The shell is shared by both cases, so the first one's message has to go before the
        // second one's is counted.
        m_shell.Clear();
        CAVIGenerator generator;
        generator.SetFrameFormat(RECT{0, 0, 32, 16});
        m_shell.AnswerCompressor("dib");
        m_shell.AnswerAudioFormat(platform::AudioFormatOption{22050, 16, 1});
        {
            // The fault covers the opening alone. The frames and the save below run undisturbed,
            // which shows that the generator recovered from the failure.
            platform::fault::Scoped armed(fault);
            EXPECT_EQ(generator.OpenEngine(AUDIO_ON), 0);
        }
        EXPECT_STREQ(generator.LastError(), text);
        EXPECT_EQ(m_shell.Messages(), std::vector<std::string>{said});
        EXPECT_FALSE(generator.m_recorder.IsOpen());
        WriteFrames(generator, 15);
        generator.m_dwRecordTime = 1000;
        const std::string path = Saved(std::string(fault) + ".avi");
        m_shell.AnswerSave(path);
        // The caller passes AUDIO_ON as it did on opening, although no sound was recorded.
        // CloseEngine has to cope with that and leave out the sound stream.
        generator.CloseEngine(AUDIO_ON);
        const auto probe = vfwtest::Probe(path);
        ASSERT_TRUE(probe.ok) << probe.error;
        EXPECT_EQ(probe.streams.size(), 1u) << "the picture alone";
        // Still the one message from the opening: the save does not complain about the sound a
        // second time.
        EXPECT_EQ(m_shell.Messages().size(), 1u);
    }
    EXPECT_TRUE(TempMovies().empty());
}

TEST_F(GeneratorTest, ACancelledSaveLeavesNoMovieAndTheStatusAlone) {
    CAVIGenerator generator;
    OpenVideo(generator);
    WriteFrames(generator, 5);
    generator.m_dwRecordTime = 1000;
    // An empty answer stands for the Cancel button. It is different from a failed save, after
    // which the recording would be kept.
    m_shell.AnswerSave(std::nullopt);
    generator.CloseEngine(AUDIO_OFF);
    ASSERT_EQ(m_shell.SaveRequests().size(), 1u);
    const platform::SaveFileRequest r = m_shell.SaveRequests()[0];
    // The filter is a list of label and pattern pairs separated by bars, with a double bar at the
    // end. AVI comes first, matching the default extension checked next.
    EXPECT_EQ(r.filter, "AVI movie|*.avi|MP4 video|*.mp4|WebM video|*.webm|Matroska video|*.mkv|"
                        "GIF animation (no sound)|*.gif||");
    EXPECT_EQ(r.defaultExtension, "avi");
    EXPECT_EQ(r.initialName, "myvideo.avi");
    EXPECT_EQ(r.flags, 6u);
    EXPECT_EQ(r.kind, platform::SaveKind::Movie) << "it opens where movies were saved last";
    // The status line would show the progress of a save. No save began, so nothing may have been
    // written there, not even a closing "Ready".
    EXPECT_TRUE(m_shell.StatusTexts().empty());
    EXPECT_TRUE(TempMovies().empty());
    // The folder has to be completely empty, which also catches a stray file whose name TempMovies
    // would not list.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_folder), {}), 0);
}

TEST_F(GeneratorTest, AFailedSaveSaysSoAndOffersTheDialogAgain) {
    CAVIGenerator generator;
    OpenVideo(generator);
    WriteFrames(generator, 30);
    generator.m_dwRecordTime = 2000;
    // The answers are used in the order they are queued: the first dialog gets first.avi, and the
    // one offered after the failure gets second.avi.
    m_shell.AnswerSave(Saved("first.avi"));
    m_shell.AnswerSave(Saved("second.avi"));
    {
        // The fault strikes one AVISave. Both attempts happen inside the single CloseEngine call,
        // so the second succeeds while the fault object is still in scope.
        platform::fault::Scoped failing("AVISave");
        generator.CloseEngine(AUDIO_OFF);
    }
    EXPECT_EQ(m_shell.SaveRequests().size(), 2u);
    ASSERT_EQ(m_shell.Messages().size(), 1u);
    EXPECT_NE(m_shell.Messages()[0].find(Saved("first.avi")), std::string::npos);
    // A failed save must not leave a partial file under the name the person chose.
    EXPECT_FALSE(std::filesystem::exists(Saved("first.avi")));
    const auto probe = vfwtest::Probe(Saved("second.avi"));
    ASSERT_TRUE(probe.ok) << probe.error;
    EXPECT_EQ(probe.Stream("video").at("nb_read_packets"), "30");
    // 30 frames in 2000 ms make 15 a second. The failed first attempt has changed neither the
    // frames nor the rate.
    EXPECT_EQ(probe.Stream("video").at("r_frame_rate"), "15/1");
    const auto status = m_shell.StatusTexts();
    ASSERT_FALSE(status.empty());
    EXPECT_EQ(status.back(), "Ready");
    // The progress has to reach 100 at some point, and the last text has to be "Ready" so that the
    // status line does not stay on a finished save.
    EXPECT_NE(std::find(status.begin(), status.end(), "Saving AVI file 100"), status.end());
    EXPECT_TRUE(TempMovies().empty());
}

// Saved onto the temporary movie's own disk, the movie is that very file,
// completed in place (no copy of its frames); onto another disk it is a
// copy; a name that cannot be written leaves the movie whole for the next.
TEST_F(GeneratorTest, TheMovieIsTheTemporaryFileOnItsDiskAndACopyElsewhere) {
    // The small disk is a file system of its own with room for 4 MiB, mounted below the folder
    // that holds the temporary movie. Moving a file there by renaming is impossible, so the frames
    // must be copied.
    testsupport::SmallDisk other(Saved("other"), 4 << 20);
    if (!other.Ready())
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    for (const std::string& where : {Saved("here.avi"), other.File("there.avi")}) {
        CAVIGenerator generator;
        OpenVideo(generator);
        WriteFrames(generator, 30);
        generator.m_dwRecordTime = 2000;
        struct stat temp {};
        // The inode number has to be read before CloseEngine, since afterwards the temporary name
        // is gone and there is nothing left to compare with.
        ASSERT_EQ(::stat(generator.m_szTempFile, &temp), 0);
        m_shell.Clear();
        // The first answer lies in a folder that does not exist, so that attempt fails and the
        // dialog returns. In both passes the good name is therefore tried on a movie that has
        // already been through a failed save.
        m_shell.AnswerSave(Saved("missing/film.avi"));
        m_shell.AnswerSave(where);
        generator.CloseEngine(AUDIO_OFF);
        ASSERT_EQ(m_shell.Messages().size(), 1u) << "the missing folder, said once";
        struct stat saved {};
        ASSERT_EQ(::stat(where.c_str(), &saved), 0);
        // This checks both directions at once: the same inode means the very file was renamed, and
        // a different one means a copy was made. A copy on the same disk would fail here just as a
        // shared inode on the other would.
        EXPECT_EQ(saved.st_ino == temp.st_ino, where == Saved("here.avi"));
        // The temporary movie was readable by its owner alone (0600), so a renamed file needs its
        // permissions widened, or it would stay private under its new name.
        EXPECT_EQ(saved.st_mode & 0777, 0644u) << "an ordinary file's permissions";
        const auto probe = vfwtest::Probe(where);
        ASSERT_TRUE(probe.ok) << probe.error;
        EXPECT_EQ(probe.Stream("video").at("nb_read_packets"), "30");
        EXPECT_EQ(probe.Stream("video").at("r_frame_rate"), "15/1");
        // A second demuxer reads the file too, so its structure does not depend on what one reader
        // tolerates.
        EXPECT_TRUE(vfwtest::GstDemux(where, "video_0", 0).ok);
        EXPECT_TRUE(TempMovies().empty());
    }
}

TEST_F(GeneratorTest, DecliningAfterAFailedSaveKeepsTheRecordingComplete) {
    CAVIGenerator generator;
    OpenVideo(generator);
    WriteFrames(generator, 30);
    generator.m_dwRecordTime = 2500;
    // One answer is queued for two dialogs. The first save fails, and the second dialog finds no
    // answer, which counts as declining.
    m_shell.AnswerSave(Saved("first.avi"));
    {
        platform::fault::Scoped failing("AVISave");
        generator.CloseEngine(AUDIO_OFF);
    }
    ASSERT_EQ(TempMovies().size(), 1u) << "a failure never deletes the recording";
    // m_strKept holds the full path and TempMovies lists bare names, so the file name alone is
    // compared.
    EXPECT_EQ(std::filesystem::path(generator.m_strKept).filename(), TempMovies()[0]);
    // The first message tells of the failed save, and the second, after the dialog is declined,
    // tells where the recording remains.
    ASSERT_EQ(m_shell.Messages().size(), 2u);
    EXPECT_EQ(m_shell.Messages()[0],
              "The movie could not be saved as " + Saved("first.avi") + ": Input/output error.");
    EXPECT_NE(m_shell.Messages()[1].find("It is kept as " + generator.m_strKept),
              std::string::npos);
    // Kept complete, at the rate it was recorded at.
    const auto probe = vfwtest::Probe(generator.m_strKept);
    ASSERT_TRUE(probe.ok) << probe.error;
    EXPECT_EQ(probe.Stream("video").at("nb_read_packets"), "30");
    // 30 frames in 2500 ms make 12 a second, not the nominal 15, so the kept file had its header
    // completed with the measured rate before it was left.
    EXPECT_EQ(probe.Stream("video").at("r_frame_rate"), "12/1");
}

TEST_F(GeneratorTest, TheRateIsTheExactFractionOfFramesAndRecordingTime) {
    // The rate is frames * 1000 / ms in lowest terms: 149 * 1000 / 10000 reduces to 149/10, and
    // 5000 / 10000 to 1/2. With 0 ms there is no fraction to form, and the nominal 15/1 stays. The
    // last case would lose its exact value if the rate were rounded to a whole number or to
    // thousandths.
    struct Case {
        int frames;
        DWORD ms;
        const char* rate;
    } cases[] = {{150, 10000, "15/1"},
                 {149, 10000, "149/10"},
                 {5, 10000, "1/2"},
                 {20, 0, "15/1"},
                 {203, 13537, "203000/13537"}};
    int n = 0;
    for (const Case& c : cases) {
        CAVIGenerator generator;
        OpenVideo(generator);
        WriteFrames(generator, c.frames);
        // The frame count is up to date as soon as the calls return, even if frames still wait in
        // the queue.
        EXPECT_EQ(generator.m_lFrame, c.frames);
        generator.m_dwRecordTime = c.ms;
        const std::string path = Saved("rate" + std::to_string(n++) + ".avi");
        m_shell.AnswerSave(path);
        generator.CloseEngine(AUDIO_OFF);
        const auto probe = vfwtest::Probe(path);
        ASSERT_TRUE(probe.ok) << probe.error;
        EXPECT_EQ(probe.Stream("video").at("r_frame_rate"), c.rate) << c.frames << " in " << c.ms;
    }
}

// A repeat is a frame of the movie like any other (counted, timed by the
// rate, saved) whose chunk is empty and never a key frame.
TEST_F(GeneratorTest, ARepeatIsAFrameOfTheMovieWithAnEmptyChunk) {
    CAVIGenerator generator;
    OpenVideo(generator);
    WriteFrames(generator, 10);
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(generator.WriteRepeat(), AVIERR_OK);
    WriteFrames(generator, 1);
    // 10 frames, 20 repeats and 1 frame. Over the 2000 ms set below, that gives 31000 / 2000 =
    // 31/2 as the rate.
    EXPECT_EQ(generator.m_lFrame, 31);
    generator.m_dwRecordTime = 2000;
    const std::string path = Saved("repeats.avi");
    m_shell.AnswerSave(path);
    generator.CloseEngine(AUDIO_OFF);
    const auto probe = vfwtest::Probe(path);
    ASSERT_TRUE(probe.ok) << probe.error;
    EXPECT_EQ(probe.Stream("video").at("r_frame_rate"), "31/2");
    EXPECT_EQ(probe.Stream("video").at("nb_frames"), "31");
    // The stream's frame count includes the repeats, but the probe returns no packet for an empty
    // chunk, so 11 of the 31 are read.
    EXPECT_EQ(probe.Stream("video").at("nb_read_packets"), "11");
    const std::vector<vfwtest::IndexedChunk> index = vfwtest::GstIndex(path, 0);
    ASSERT_EQ(index.size(), 31u);
    for (std::size_t i = 0; i < index.size(); ++i) {
        // The chunks from 10 to 29 are the 20 repeats; the single frame written after them is
        // chunk 30.
        const bool repeat = i >= 10 && i < 30;
        EXPECT_EQ(index[i].size == 0, repeat) << i;
        EXPECT_EQ(index[i].key, !repeat) << i;
    }
}

// Repeats of a still screen leave the compressor few frames, so its own
// count of frames between key frames would run for minutes of movie time:
// the first frame after 4 s of it is a key frame, however few frames came
// between, and a seek decodes little. The others are the compressor's choice.
TEST_F(GeneratorTest, AKeyFrameComesAtLeastEveryFourSecondsOfMovieTime) {
    CAVIGenerator generator;
    // This compressor makes frames that depend on earlier ones, so the spacing of key frames
    // matters. With "dib" each picture stands alone.
    OpenVideo(generator, "h264rgb");
    // Frames at ticks 0-4, 70-80 and 130-199; repeats between.
    const auto repeat = [&](int count) {
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(generator.WriteRepeat(), AVIERR_OK);
    };
    WriteFrames(generator, 5);
    repeat(65);
    WriteFrames(generator, 11);
    repeat(49);
    WriteFrames(generator, 70);
    // 200 ticks at 15 a second last 13333 ms in whole milliseconds.
    generator.m_dwRecordTime = 200 * 1000 / 15;
    const std::string path = Saved("keys.avi");
    m_shell.AnswerSave(path);
    generator.CloseEngine(AUDIO_OFF);
    const std::vector<vfwtest::IndexedChunk> index = vfwtest::GstIndex(path, 0);
    ASSERT_EQ(index.size(), 200u);
    std::vector<std::size_t> keys;
    for (std::size_t i = 0; i < index.size(); ++i)
        if (index[i].key)
            keys.push_back(i);
    // Four seconds are 60 ticks. Tick 60 falls among the repeats of 5 to 69, so the key frame
    // waits for the next picture, at 70. From there 70 + 60 = 130 and 130 + 60 = 190 both land on
    // pictures.
    EXPECT_EQ(keys, (std::vector<std::size_t>{0, 70, 130, 190}));
    // The decoder finds them in the 86 pictures: the 1st, 6th, 17th and 77th.
    std::string decoded(86, '-');
    // The decoder's numbers leave out the repeats: tick 70 follows 5 pictures, tick 130 follows 5
    // + 11 = 16, and tick 190 comes 60 pictures later, at 76. The total is 5 + 11 + 70 = 86.
    for (const std::size_t picture : {0, 5, 16, 76})
        decoded[picture] = 'K';
    EXPECT_EQ(vfwtest::DecodedKeyFrames(path), decoded);
}

TEST_F(GeneratorTest, ARecordingWithoutAFrameOffersNoSaveAndKeepsTheFileThere) {
    const std::string path = Saved("there.avi");
    std::FILE* f = std::fopen(path.c_str(), "w");
    std::fputs("the person's own file", f);
    std::fclose(f);
    CAVIGenerator generator;
    OpenVideo(generator);
    generator.m_dwRecordTime = 10000;
    // The answer names the existing file, so if a dialog were offered after all, the save would
    // overwrite it and the size check below would notice.
    m_shell.AnswerSave(path);
    generator.CloseEngine(AUDIO_OFF);
    EXPECT_TRUE(m_shell.SaveRequests().empty()) << "no dialog for an empty movie";
    EXPECT_EQ(m_shell.Messages(),
              std::vector<std::string>{"No frame was recorded, so there is no movie to save."});
    EXPECT_EQ(std::filesystem::file_size(path), 21u) << "the file there is untouched";
    EXPECT_TRUE(TempMovies().empty());
}

// A write that fails on the frame queue's worker is the result of the
// caller's next call: at the latest the second after it, which must wait
// for the failed frame's slot. Every call from then on fails too and still
// counts a frame; the frames before it are saved, and the failure is said
// once, by whoever got the result.
TEST_F(GeneratorTest, AFailedWriteReachesTheCallsAfterItAndTheFramesBeforeAreSaved) {
    CAVIGenerator generator;
    OpenVideo(generator);
    std::vector<BYTE> frame(generator.FrameFormat()->biSizeImage);
    std::vector<HRESULT> results;
    {
        // Two writes pass, and the next 1000 fail, so no later frame can slip into the movie after
        // the gap.
        platform::fault::Scoped failing("AVIStreamWrite", 2, 1000); // the third frame
        for (int i = 0; i < 100; ++i)
            results.push_back(generator.WriteFrame(frame.data()));
    }
    // The count includes the calls that returned an error, so it is not the number of frames in
    // the saved movie, which is 2 here.
    EXPECT_EQ(generator.m_lFrame, 100);
    const auto failed =
        std::find_if(results.begin(), results.end(), [](HRESULT hr) { return hr < 0; });
    // Counted from 0, the failing frame is call 2. Its error can surface in call 3 or in call 4,
    // depending on how far the worker has come, so the test accepts either.
    const auto first = failed - results.begin();
    EXPECT_GE(first, 3) << "the failing frame's own call is queued before it is written";
    EXPECT_LE(first, 4);
    EXPECT_TRUE(std::all_of(failed, results.end(), [](HRESULT hr) { return hr < 0; }));
    // The failure says which file and why, never "Ok".
    EXPECT_EQ(generator.LastError(), "Could not write the recording to " +
                                         std::string(generator.m_szTempFile) +
                                         ": Input/output error. The recording stops here.");
    generator.m_dwRecordTime = 1000;
    const std::string path = Saved("before.avi");
    m_shell.AnswerSave(path);
    generator.CloseEngine(AUDIO_OFF);
    // The caller already had the failure as a result, so CloseEngine saves without repeating it.
    // The text after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(m_shell.Messages().empty()) << m_shell.Messages().front();
    EXPECT_EQ(vfwtest::Probe(path).Stream("video").at("nb_read_packets"), "2");
    // The same generator is used again: neither the old failure nor the old count may carry over
    // into the next recording.
    OpenVideo(generator);
    EXPECT_EQ(generator.m_lFrame, 0) << "a new recording counts from 0";
    generator.m_bDiscard = TRUE;
    generator.CloseEngine(AUDIO_OFF);
}

// The frames still queued when the recording ends are written before the
// movie is: a compressor slower than the caller loses none, and a failure
// of the last one, which no later call could learn of, is said at the end,
// with the frames before it saved.
TEST_F(GeneratorTest, TheEndWritesEveryQueuedFrameOrSaysWhyNot) {
    // The failing pass comes second and expects exactly one message from a shell that is not
    // cleared in between, so the first pass must leave none.
    for (const bool fail : {false, true}) {
        SCOPED_TRACE(fail ? "failing" : "writing");
        CAVIGenerator generator;
        generator.SetFrameRate(15);
        generator.SetFrameFormat(RECT{0, 0, 640, 480});
        generator.SetOutputFile("");
        m_shell.AnswerCompressor("ffv1");
        ASSERT_EQ(generator.OpenEngine(AUDIO_OFF), 0) << generator.LastError();
        std::vector<BYTE> frame(generator.InputFormat()->biSizeImage);
        // 29 writes pass and the thirtieth, the last frame, fails. Arm is used because the fault
        // applies to one pass and has to outlast this block.
        if (fail)
            platform::fault::Arm("AVIStreamWrite", 29, 1);
        for (int i = 0; i < 30; ++i) {
            // The bytes change along the picture and from frame to frame, which gives the
            // compressor real work and lets frames pile up in the queue.
            for (std::size_t n = 0; n < frame.size(); ++n)
                frame[n] = BYTE(n * 7 + std::size_t(i) * 13);
            // The calls succeed in the failing pass too: the write that fails belongs to the last
            // frame, and no call follows to report it.
            ASSERT_EQ(generator.WriteFrame(frame.data()), AVIERR_OK);
        }
        generator.m_dwRecordTime = 2000;
        const std::string path = Saved(fail ? "failed.avi" : "all.avi");
        m_shell.AnswerSave(path);
        generator.CloseEngine(AUDIO_OFF);
        // Disarming has to wait until CloseEngine is done, because the last frame may be written
        // only there.
        platform::fault::Disarm();
        const vfwtest::ProbeResult probe = vfwtest::Probe(path);
        ASSERT_TRUE(probe.ok) << probe.error;
        const int written = std::stoi(probe.Stream("video").at("nb_read_packets"));
        if (!fail) {
            EXPECT_EQ(written, 30);
            EXPECT_TRUE(m_shell.Messages().empty());
            continue;
        }
        EXPECT_EQ(written, 29);
        ASSERT_EQ(m_shell.Messages().size(), 1u);
        // Searching backwards from position 0 can match at the start alone, so this asks whether
        // the message begins with the text.
        EXPECT_EQ(m_shell.Messages()[0].rfind("Could not write the recording to ", 0), 0u)
            << m_shell.Messages()[0];
    }
}

// Frames and repeats leave the queue in the order they came, whatever the
// compressor's pace: the index holds an empty chunk exactly where a repeat
// was written, and the pictures follow one another at their own times.
TEST_F(GeneratorTest, FramesAndRepeatsReachTheMovieInTheirOrder) {
    CAVIGenerator generator;
    generator.SetFrameRate(15);
    generator.SetFrameFormat(RECT{0, 0, 320, 240});
    generator.SetOutputFile("");
    m_shell.AnswerCompressor("h264rgb");
    ASSERT_EQ(generator.OpenEngine(AUDIO_OFF), 0) << generator.LastError();
    // F is a new picture and R a repeat. The runs vary in length, so an empty chunk that overtook
    // a picture, or fell behind one, would show up in the index.
    const std::string pattern = "FFRFRRFFFRRRFRFFFFRRFRRRRFFRFF";
    std::vector<BYTE> frame(generator.InputFormat()->biSizeImage);
    std::vector<std::int64_t> pictureTimes;
    int grey = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == 'R') {
            ASSERT_EQ(generator.WriteRepeat(), AVIERR_OK) << i;
            continue;
        }
        std::fill(frame.begin(), frame.end(), BYTE(grey));
        // Each picture is one shade, 8 brighter than the last, so its value tells its number. The
        // 16 pictures end at 15 * 8 = 120, well within a byte.
        grey += 8;
        // A picture's time is its place in the whole pattern, repeats included: the first four are
        // at 0, 1, 3 and 6.
        pictureTimes.push_back(std::int64_t(i));
        ASSERT_EQ(generator.WriteFrame(frame.data()), AVIERR_OK) << i;
    }
    generator.m_dwRecordTime = 2000;
    const std::string path = Saved("order.avi");
    m_shell.AnswerSave(path);
    generator.CloseEngine(AUDIO_OFF);

    const std::vector<vfwtest::IndexedChunk> index = vfwtest::GstIndex(path, 0);
    ASSERT_EQ(index.size(), pattern.size());
    for (std::size_t i = 0; i < index.size(); ++i)
        EXPECT_EQ(index[i].size == 0, pattern[i] == 'R') << i;
    EXPECT_EQ(vfwtest::DecodedFrameTimes(path), pictureTimes);
    const std::vector<std::uint8_t> pictures = vfwtest::DecodeVideo(path);
    const std::size_t size = 320u * 240 * 3;
    ASSERT_EQ(pictures.size(), pictureTimes.size() * size);
    // One byte from the middle of each decoded picture identifies it. The comparison is exact, so
    // the compressor has to return the colours unchanged.
    for (std::size_t n = 0; n < pictureTimes.size(); ++n)
        EXPECT_EQ(pictures[n * size + size / 2], BYTE(8 * n)) << "picture " << n;
}

} // namespace
