// The fixture of the recovery tests.
#include "tests/app/LeftoverTest.h"

#include "tests/support/Wait.h"
#include "tests/vfw/MovieRecorder.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace testsupport {

// Supplies recovery tests with abandoned recordings and with helpers to inspect them. The screen
// is painted white with a red and a blue block, so recordings have known content. A leftover comes
// either from the real binary, killed in mid-recording, or from a movie written in-process under a
// chosen name; the file helpers then list, read or replace what lies on disk.
void LeftoverTest::SetUp() {
    BinaryTest::SetUp();
    screen->Fill(0, 0, 640, 480, 0xFFFFFF);
    screen->Fill(100, 80, 50, 40, 0xFF0000);
    screen->Fill(150, 120, 60, 30, 0x0000FF);
}

std::string LeftoverTest::KilledRecording(int ms, bool withSound, const std::string& codec) {
    std::vector<std::string> args{
        "--record", out.File("never.avi"), "--area", "100,80,300,180", "--seconds", "60", "--codec",
        codec};
    if (withSound) {
        // The server is made on first use and kept in the fixture, so later recordings of the same
        // test share it.
        if (!soundServer)
            soundServer = std::make_unique<vistrel::test::SoundServer>();
        EXPECT_TRUE(soundServer->Running());
        soundServer->Tone(440, 20);
        args.insert(args.end(), {"--audio", "48000,16,2"});
    }
    // Must be taken before the start: the leftover is recognised as the name that was not there
    // before.
    const std::vector<std::string> before = Listing(temp.Path());
    auto vistrel = Start(args);
    EXPECT_TRUE(vistrel->WaitForErr("vistrel: recording", 20000)) << vistrel->Err();
    SleepMs(ms);
    // SIGKILL cannot be caught, so the program gets no chance to finish or remove its temporary
    // file.
    vistrel->Signal(SIGKILL);
    vistrel->Wait(5000);
    for (const std::string& name : Listing(temp.Path()))
        if (std::find(before.begin(), before.end(), name) == before.end())
            return temp.File(name);
    ADD_FAILURE() << "the killed recording left nothing: " << vistrel->Err();
    return "";
}

std::string LeftoverTest::WrittenLeftover(const std::string& folder, const std::string& name,
                                          int frames) {
    const std::string path = folder + "/" + name;
    vfwtest::MovieOptions options;
    options.sound = true;
    vfwtest::MovieRecorder movie(path, options);
    EXPECT_EQ(movie.Status(), AVIERR_OK);
    EXPECT_EQ(movie.WriteInterleaved(frames, 5, 7350), AVIERR_OK);
    return path;
}

std::vector<std::string> LeftoverTest::Listing(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no set order; sorting makes listings comparable.
    std::sort(names.begin(), names.end());
    return names;
}

std::string LeftoverTest::Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void LeftoverTest::Overwrite(const std::string& path, const std::string& bytes) {
    // The unnamed stream closes at the end of the statement, so the bytes are written out before
    // returning.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string LeftoverTest::FirstLine(const std::string& text) {
    // Without a line break, find gives npos and the whole text is returned.
    return text.substr(0, text.find('\n'));
}

} // namespace testsupport
