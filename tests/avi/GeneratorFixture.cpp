// The generator tests' fixture.
#include "tests/avi/GeneratorFixture.h"

#include <cstdlib>

namespace avitest {

// The folder is new for each test, and TMPDIR names it until the destructor unsets it. mkdtemp
// writes the name over the X's, so the template must be a writable array.
GeneratorTest::GeneratorTest() {
    char folder[] = "/tmp/vgen-XXXXXX";
    m_folder = mkdtemp(folder);
    setenv("TMPDIR", m_folder.c_str(), 1);
}

GeneratorTest::~GeneratorTest() {
    platform::fault::Disarm();
    unsetenv("TMPDIR");
    // With an error code, remove_all reports a failed removal there instead of throwing out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
}

std::vector<std::string> GeneratorTest::TempMovies() const {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(m_folder)) {
        const std::string name = entry.path().filename().string();
        // Searching back from position 0 can match only at the start, so this is a prefix test.
        if (name.rfind(".tempavi", 0) == 0)
            found.push_back(name);
    }
    return found;
}

void GeneratorTest::OpenVideo(CAVIGenerator& generator, const char* compressor) {
    generator.SetFrameRate(15);
    generator.SetFrameFormat(RECT{0, 0, 32, 16});
    generator.SetOutputFile("");
    m_shell.AnswerCompressor(compressor);
    // A failed assertion returns from this helper only; the calling test runs on.
    ASSERT_EQ(generator.OpenEngine(AUDIO_OFF), 0) << generator.LastError();
}

void GeneratorTest::WriteFrames(CAVIGenerator& generator, int count) {
    // What WriteFrame takes: the compressor's input, which may be wider
    // rows (32-bit) than the frame's own format.
    m_frame.resize(generator.InputFormat()->biSizeImage);
    for (int i = 0; i < count; ++i) {
        // The level wraps at 256: frame 255 is 255, frame 256 is 0 again.
        std::fill(m_frame.begin(), m_frame.end(), BYTE(i));
        ASSERT_EQ(generator.WriteFrame(m_frame.data()), 0);
    }
}

} // namespace avitest
