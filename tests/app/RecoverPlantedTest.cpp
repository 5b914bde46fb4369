// `vistrel --recover` in a temporary-files folder that others can write
// into (as /tmp is): anything named like a leftover that is not a regular
// file of the caller's own (a FIFO, a link, a folder, another user's
// recording) is left alone, untouched and unread, and never holds the
// program up.
#include "tests/app/LeftoverTest.h"

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

constexpr uid_t kSomeoneElse = 65534;

struct Planted {
    const char* name;
    // Plants it in `temp` (`elsewhere` is a folder of the caller's own);
    // the path planted.
    std::string (*plant)(const std::string& temp, const std::string& elsewhere);
    bool needsRoot;
};

void PrintTo(const Planted& p, std::ostream* os) {
    *os << p.name;
}

const Planted kPlanted[] = {
    {"Fifo",
     [](const std::string& temp, const std::string&) {
         const std::string path = temp + "/.tempaviFIFO00.avi";
         EXPECT_EQ(mkfifo(path.c_str(), 0666), 0);
         return path;
     },
     false},
    {"LinkToAMovieOfOurs",
     [](const std::string& temp, const std::string& elsewhere) {
         const std::string movie = LeftoverTest::WrittenLeftover(elsewhere, "movie.avi", 10);
         const std::string path = temp + "/.tempaviLINK00.avi";
         EXPECT_EQ(symlink(movie.c_str(), path.c_str()), 0);
         return path;
     },
     false},
    {"Folder",
     [](const std::string& temp, const std::string&) {
         const std::string path = temp + "/.tempaviDIR000.avi";
         EXPECT_EQ(mkdir(path.c_str(), 0700), 0);
         return path;
     },
     false},
    {"AnotherUsersRecording",
     [](const std::string& temp, const std::string&) {
         const std::string path = LeftoverTest::WrittenLeftover(temp, ".tempaviTHEIRS.avi", 10);
         EXPECT_EQ(chown(path.c_str(), kSomeoneElse, kSomeoneElse), 0);
         return path;
     },
     true},
};

struct Look {
    mode_t mode = 0;
    uid_t owner = 0;
    off_t size = 0;
    std::string bytes;
};

Look LookAt(const std::string& path) {
    Look look;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0)
        return look;
    look = {st.st_mode, st.st_uid, st.st_size, ""};
    if (S_ISREG(st.st_mode))
        look.bytes = LeftoverTest::Bytes(path);
    return look;
}

class PlantedLeftover : public LeftoverTest, public ::testing::WithParamInterface<Planted> {
protected:
    TempDir elsewhere;
};

} // namespace

TEST_P(PlantedLeftover, IsLeftAloneAndHoldsNothingUp) {
    if (GetParam().needsRoot && geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    const std::string planted = GetParam().plant(temp.Path(), elsewhere.Path());
    const Look before = LookAt(planted);
    const std::vector<std::string> elsewhereBefore = Listing(elsewhere.Path());
    ASSERT_NE(before.mode, 0u);

    auto recover = Start({"--recover", out.Path()});
    ASSERT_EQ(recover->Wait(20000), 0) << "it ends: " << recover->Err();
    EXPECT_NE(recover->Err().find("no unsaved recording was found"), std::string::npos)
        << recover->Err();
    EXPECT_TRUE(fs::is_empty(out.Path())) << "nothing of it saved";
    const Look after = LookAt(planted);
    EXPECT_EQ(after.mode, before.mode) << "still there";
    EXPECT_EQ(after.owner, before.owner);
    EXPECT_EQ(after.size, before.size);
    EXPECT_TRUE(after.bytes == before.bytes);
    EXPECT_EQ(Listing(elsewhere.Path()), elsewhereBefore);
}

INSTANTIATE_TEST_SUITE_P(EachKind, PlantedLeftover, ::testing::ValuesIn(kPlanted),
                         [](const auto& test) { return std::string(test.param.name); });

// A leftover of one's own beside the planted ones is still saved.
TEST_F(LeftoverTest, OwnLeftoverIsSavedBesidePlantedOnes) {
    const std::string fifo = temp.File(".tempaviFIFO00.avi");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    const std::string ours = WrittenLeftover(temp.Path(), ".tempaviOURS00.avi", 12);
    auto recover = Start({"--recover", out.Path()});
    ASSERT_EQ(recover->Wait(20000), 0) << recover->Err();
    EXPECT_EQ(Listing(out.Path()).size(), 1u);
    EXPECT_FALSE(fs::exists(ours));
    EXPECT_TRUE(fs::is_fifo(fifo));
}
