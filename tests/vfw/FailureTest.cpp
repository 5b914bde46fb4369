// Failures of the AVI services: each gives its documented result, leaves no
// half-made object behind, and never crashes.
#include "MovieOracle.h"
#include "MovieRecorder.h"

#include "platform/Fault.h"
#include "tests/support/Pictures.h"
#include "tests/support/SmallDisk.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vfwtest;

namespace {

// Drives the AVI calls into failure and checks three things: the code returned, the pointer handed
// back and what is left on disk. Most failures are real conditions such as a missing folder, a
// read-only mount, a file size limit or a source cut short; the last test arms faults by name
// instead. Each test works in its own temporary folder, and Listing shows whether a failed save
// left anything there. Movies that should survive are read back through the ffprobe, ffmpeg and
// GStreamer helpers. TearDown disarms faults after each test, so one cannot leak into the next.
class FailureTest : public ::testing::Test {
protected:
    void TearDown() override { platform::fault::Disarm(); }

    std::string Listing() const {
        return testsupport::RunCommand("ls -A '" + m_dir.Path() + "'").out;
    }

    testsupport::TempDir m_dir;
};

// A file size limit for this process: writes past it fail with EFBIG.
class FileSizeLimit {
public:
    // The limit holds for the whole process, and child processes inherit it, so the tests keep
    // this object in a small block around the calls meant to fail.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        // The default action of SIGXFSZ ends the process. Ignored, it lets the write return an
        // error that the AVI code can report.
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit is lowered. Keeping the hard limit lets the destructor raise the
        // soft one again without privileges.
        rlimit limit{bytes, m_saved.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Restores the limit before the handler, so no write can meet the low limit while the signal
    // is deadly again.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }

private:
    rlimit m_saved{};
    void (*m_handler)(int) = nullptr;
};

TEST_F(FailureTest, FileInAMissingFolderCannotBeOpened) {
    // Starts as a non-null junk value, so the null check below proves that the failing call
    // cleared it.
    PAVIFILE file = reinterpret_cast<PAVIFILE>(1);
    EXPECT_EQ(
        AVIFileOpen(&file, m_dir.File("missing/movie.avi").c_str(), OF_WRITE | OF_CREATE, nullptr),
        AVIERR_FILEOPEN);
    EXPECT_EQ(file, nullptr);

    // The source is a good movie in a folder that exists, which leaves the destination as the only
    // thing that can fail.
    MovieRecorder movie(m_dir.File("temp.avi"), MovieOptions{});
    ASSERT_EQ(movie.WriteFrame(), AVIERR_OK);
    EXPECT_EQ(AVISave(m_dir.File("missing/saved.avi").c_str(), nullptr, nullptr, 1, movie.Video(),
                      nullptr),
              AVIERR_FILEOPEN);
}

TEST_F(FailureTest, ReadOnlyFolderGivesReadOnly) {
    const std::string folder = m_dir.File("ro");
    testsupport::SmallDisk readOnly(folder, 64 << 10, true);
    // Without the mount neither the open nor the save below is checked; the test counts as
    // skipped, not passed.
    if (!readOnly.Ready())
        GTEST_SKIP() << "mounting a read-only tmpfs needs root";
    PAVIFILE file = nullptr;
    EXPECT_EQ(AVIFileOpen(&file, (folder + "/movie.avi").c_str(), OF_WRITE | OF_CREATE, nullptr),
              AVIERR_READONLY);
    EXPECT_EQ(file, nullptr);

    MovieRecorder movie(m_dir.File("temp.avi"), MovieOptions{});
    ASSERT_EQ(movie.WriteFrame(), AVIERR_OK);
    EXPECT_EQ(AVISave((folder + "/saved.avi").c_str(), nullptr, nullptr, 1, movie.Video(), nullptr),
              AVIERR_READONLY);
}

TEST_F(FailureTest, MovieOpenedForReadingTakesNoStreams) {
    const std::string movie = m_dir.File("movie.avi"), text = m_dir.File("notes.avi");
    {
        // The recorder leaves scope here, before the same file is opened for reading.
        MovieRecorder writer(movie, MovieOptions{});
        ASSERT_EQ(writer.WriteFrame(), AVIERR_OK);
    }
    // The name ends in .avi and the file can be read, so only its content can earn the bad format
    // result.
    testsupport::RunCommand("echo 'not a movie' > '" + text + "'");
    PAVIFILE file = nullptr;
    EXPECT_EQ(AVIFileOpen(&file, text.c_str(), 0, nullptr), AVIERR_BADFORMAT);
    ASSERT_EQ(AVIFileOpen(&file, movie.c_str(), 0, nullptr), AVIERR_OK);
    AVISTREAMINFO info{};
    info.fccType = streamtypeVIDEO;
    // A rate of 1/1 is one frame a second, a valid description, so the refusal comes from the
    // file's mode and not from the stream info.
    info.dwRate = info.dwScale = 1;
    PAVISTREAM stream = nullptr;
    EXPECT_EQ(AVIFileCreateStream(file, &stream, &info), AVIERR_READONLY);
    EXPECT_EQ(stream, nullptr);
    AVIFileRelease(file);
    EXPECT_EQ(Probe(movie).Stream("video")["nb_frames"], "1"); // untouched
}

TEST_F(FailureTest, CompressorsThatCannotServeAreRefused) {
    // The lambda is called on the spot to build the options inside the constructor call. Sound is
    // switched on because one of the cases below needs an audio stream as its source.
    MovieRecorder movie(m_dir.File("temp.avi"), [] {
        MovieOptions o;
        o.sound = true;
        return o;
    }());
    ASSERT_EQ(movie.Status(), AVIERR_OK);
    struct Case {
        const char* what;
        PAVISTREAM source;
        FOURCC handler;
        HRESULT expected;
    } cases[] = {
        {"unknown handler", movie.Video(), mmioFOURCC('X', 'X', 'X', 'X'), AVIERR_NOCOMPRESSOR},
        {"sound", movie.Audio(), mmioFOURCC('M', 'J', 'P', 'G'), AVIERR_UNSUPPORTED},
        {"a compressing stream", movie.Compressed(), mmioFOURCC('M', 'J', 'P', 'G'),
         AVIERR_UNSUPPORTED},
    };
    for (const Case& c : cases) {
        AVICOMPRESSOPTIONS options{};
        // The options ask for video in every case, so the sound case fails on its source and not
        // on the options.
        options.fccType = ICTYPE_VIDEO;
        options.fccHandler = c.handler;
        // Junk again, to show that each refusal sets the output to null.
        PAVISTREAM compressed = reinterpret_cast<PAVISTREAM>(1);
        EXPECT_EQ(AVIMakeCompressedStream(&compressed, c.source, &options, nullptr), c.expected)
            << c.what;
        EXPECT_EQ(compressed, nullptr) << c.what;
    }
}

TEST_F(FailureTest, InputTheCompressorCannotTakeIsABadFormat) {
    const std::string path = m_dir.File("movie.avi");
    PAVIFILE file = nullptr;
    ASSERT_EQ(AVIFileOpen(&file, path.c_str(), OF_WRITE | OF_CREATE, nullptr), AVIERR_OK);
    AVISTREAMINFO info{};
    info.fccType = streamtypeVIDEO;
    info.dwRate = 15;
    info.dwScale = 1;
    PAVISTREAM video = nullptr, compressed = nullptr;
    ASSERT_EQ(AVIFileCreateStream(file, &video, &info), AVIERR_OK);
    AVICOMPRESSOPTIONS options{};
    options.fccHandler = mmioFOURCC('H', '2', '6', '4');
    // Succeeds although the source has no picture format yet; a picture the compressor cannot take
    // is refused only when the format is set.
    ASSERT_EQ(AVIMakeCompressedStream(&compressed, video, &options, nullptr), AVIERR_OK);
    // Each row breaks one rule: 16 bits a pixel (64 * 48 * 2 = 6144 bytes), odd sides of 63 x 47,
    // and a width of 0.
    BITMAPINFOHEADER formats[] = {
        {40, 64, 48, 1, 16, BI_RGB, 64 * 48 * 2, 0, 0, 0, 0}, // 16 bits
        {40, 63, 47, 1, 24, BI_RGB, 0, 0, 0, 0, 0},           // odd size for 4:2:0
        {40, 0, 48, 1, 24, BI_RGB, 0, 0, 0, 0, 0},            // empty
    };
    // The three formats go to the same stream one after another, so a refusal must not leave a
    // format behind; the write below depends on that.
    for (BITMAPINFOHEADER& f : formats)
        EXPECT_EQ(AVIStreamSetFormat(compressed, 0, &f, sizeof f), AVIERR_BADFORMAT)
            << f.biWidth << "x" << f.biHeight << "x" << f.biBitCount;
    // 64 * 48 * 3 = 9216 bytes would be a proper 24-bit frame, but no format was accepted, so the
    // write has nothing to read it by.
    char frame[64 * 48 * 3] = {};
    EXPECT_EQ(
        AVIStreamWrite(compressed, 0, 1, frame, sizeof frame, AVIIF_KEYFRAME, nullptr, nullptr),
        AVIERR_BADFORMAT);
    // Released from the dependent object down: the compressing stream, its source, then the file.
    AVIStreamRelease(compressed);
    AVIStreamRelease(video);
    AVIFileRelease(file);
    // A file whose only stream never got a format or a frame must still open in ffprobe.
    EXPECT_TRUE(Probe(path).ok);
}

TEST_F(FailureTest, FullDiskFailsTheWriteAndKeepsTheFramesBefore) {
    const std::string path = m_dir.File("full.avi");
    MovieRecorder movie(path, MovieOptions{});
    ASSERT_EQ(movie.Status(), AVIERR_OK);
    HRESULT failed = AVIERR_OK;
    {
        // 1 << 20 is 1048576 bytes. The loop stops at the first refused frame; if all 40 fitted,
        // failed would still be AVIERR_OK and the check after the block would report it.
        FileSizeLimit limit(1 << 20);
        for (int i = 0; i < 40 && failed == AVIERR_OK; ++i)
            failed = movie.WriteFrame();
    }
    EXPECT_EQ(failed, AVIERR_FILEWRITE);
    // Frames() also counts the refused attempt, so one is taken off. With 20 frames accepted it
    // returns 21.
    const int written = movie.Frames() - 1;
    // Makes sure the limit struck in the middle of the movie and not while its headers were being
    // written.
    EXPECT_GT(written, 10);
    // The limit is already lifted, so completing the file here may grow it past 1 MiB.
    movie.Release();
    const ProbeResult probe = Probe(path);
    ASSERT_TRUE(probe.ok) << probe.error;
    EXPECT_EQ(probe.Stream("video")["nb_read_packets"], std::to_string(written));
    EXPECT_TRUE(DecodeVideo(path) == movie.ExpectedVideo());
    EXPECT_EQ(GstDemux(path, "video_0", 0).buffers, written);
}

TEST_F(FailureTest, SaveOntoAFullDiskFailsAndLeavesNothing) {
    MovieRecorder movie(m_dir.File("temp.avi"), MovieOptions{});
    // Recorded before the limit is set. The 30 frames must need more than 1 MiB, or the saved copy
    // would fit and the save would succeed.
    for (int i = 0; i < 30; ++i)
        ASSERT_EQ(movie.WriteFrame(), AVIERR_OK);
    const std::string saved = m_dir.File("saved.avi");
    {
        FileSizeLimit limit(1 << 20);
        EXPECT_EQ(AVISave(saved.c_str(), nullptr, nullptr, 1, movie.Video(), nullptr),
                  AVIERR_FILEWRITE);
    }
    // The listing includes hidden names, so a partial or temporary file left by the save would
    // show up here as well.
    EXPECT_EQ(Listing(), "temp.avi\n");

    // The same on a file system that is really full, where one can be mounted.
    const std::string small = m_dir.File("small");
    ::mkdir(small.c_str(), 0755);
    // The size limit half has already run by now; a skip here leaves out only the tmpfs half.
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=512k") != 0)
        GTEST_SKIP() << "no small tmpfs here: the full file system case is not run";
    EXPECT_EQ(AVISave((small + "/saved.avi").c_str(), nullptr, nullptr, 1, movie.Video(), nullptr),
              AVIERR_FILEWRITE);
    EXPECT_EQ(testsupport::RunCommand("ls -A '" + small + "'").out, "");
    ::umount(small.c_str());
}

// What the releases would complete can be asked for first, with its
// result: a file that cannot grow fails to take its index, says so every
// time after, and still reads as far as its frames go.
TEST_F(FailureTest, EndingAMovieThatCannotGrowReportsIt) {
    const std::string path = m_dir.File("movie.avi");
    MovieOptions options;
    options.compressor = "h264rgb";
    MovieRecorder movie(path, options);
    ASSERT_EQ(movie.Status(), AVIERR_OK);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(movie.WriteFrame(), AVIERR_OK);
    // Ended while the file can still grow, so the failure provoked below can come only from
    // completing the file itself.
    EXPECT_EQ(AVIStreamEndWriting(movie.Compressed()), AVIERR_OK);
    EXPECT_NE(movie.WriteFrame(), AVIERR_OK) << "no frame after the end";
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    {
        // The limit equals the present size, so bytes already there may be rewritten but not one
        // can be added.
        FileSizeLimit limit(rlim_t(st.st_size));
        EXPECT_EQ(AVIFileEndWriting(movie.File()), AVIERR_FILEWRITE);
    }
    // The limit is gone, so a new attempt could succeed. Getting the same error shows that the
    // first result is kept and the work is not tried again.
    EXPECT_EQ(AVIFileEndWriting(movie.File()), AVIERR_FILEWRITE) << "the first answer stays";
    movie.Release();
    EXPECT_EQ(AVIFileEndWriting(nullptr), AVIERR_BADHANDLE);
    const ProbeResult probe = Probe(path);
    ASSERT_TRUE(probe.ok) << probe.error;
    // This field is counted by reading packets and not taken from a header, so the three frames
    // are really reachable.
    EXPECT_EQ(probe.Stream("video")["nb_read_packets"], "3");
}

TEST_F(FailureTest, SaveOfADamagedSourceIsAReadError) {
    const std::string temp = m_dir.File("temp.avi");
    MovieRecorder movie(temp, MovieOptions{});
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(movie.WriteFrame(), AVIERR_OK);
    // Cuts the file while the recorder still has it open and counts ten frames. The length must
    // stay below what ten frames take, or no frame would lose data and the save would succeed.
    ASSERT_EQ(::truncate(temp.c_str(), 200000), 0);
    EXPECT_EQ(AVISave(m_dir.File("saved.avi").c_str(), nullptr, nullptr, 1, movie.Video(), nullptr),
              AVIERR_FILEREAD);
    EXPECT_EQ(Listing(), "temp.avi\n");
}

// The results the generator maps to texts, where the system cannot be made
// to produce them on demand.
TEST_F(FailureTest, ArmedFaultsGiveTheDocumentedResults) {
    struct Case {
        // A bare call name gives that call's default failure, such as AVIERR_FILEOPEN for
        // AVIFileOpen; a result after the colon replaces it.
        const char* fault;
        HRESULT expected;
    } cases[] = {
        {"AVIFileOpen", AVIERR_FILEOPEN},
        {"AVIFileOpen:AVIERR_BADFORMAT", AVIERR_BADFORMAT},
        {"AVIFileOpen:AVIERR_MEMORY", AVIERR_MEMORY},
        {"AVIFileOpen:AVIERR_FILEREAD", AVIERR_FILEREAD},
        {"AVIFileOpen:REGDB_E_CLASSNOTREG", REGDB_E_CLASSNOTREG},
        {"AVIFileCreateStream:AVIERR_READONLY", AVIERR_READONLY},
        {"AVIMakeCompressedStream:AVIERR_UNSUPPORTED", AVIERR_UNSUPPORTED},
        {"AVIMakeCompressedStream:AVIERR_MEMORY", AVIERR_MEMORY},
        {"AVIStreamSetFormat", AVIERR_BADFORMAT},
        {"AVIStreamWrite", AVIERR_FILEWRITE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        // Armed before the recorder is built, because several of these calls are made while it
        // sets itself up.
        platform::fault::Scoped armed(c.fault);
        MovieRecorder movie(m_dir.File("movie.avi"), MovieOptions{});
        // A fault during setup shows in Status(). A frame is tried only if setup succeeded, and
        // then carries the result of a fault in a later call.
        const HRESULT result = movie.Status() != AVIERR_OK ? movie.Status() : movie.WriteFrame();
        EXPECT_EQ(result, c.expected);
    }
    // Kept out of the table because recording never reaches AVISave: the frame below succeeds with
    // the fault armed and only the save fails.
    platform::fault::Scoped armed("AVISave");
    MovieRecorder movie(m_dir.File("temp.avi"), MovieOptions{});
    ASSERT_EQ(movie.WriteFrame(), AVIERR_OK);
    EXPECT_EQ(AVISave(m_dir.File("saved.avi").c_str(), nullptr, nullptr, 1, movie.Video(), nullptr),
              AVIERR_FILEWRITE);
}

} // namespace
