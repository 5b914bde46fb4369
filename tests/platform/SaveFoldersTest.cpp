// Where the save dialogs open: the first choice among real folders (one on
// a read-only disk of its own, one reached through a link), and the folder
// last used for each kind of file, passed over once it is gone.
#include "platform/shell/SaveFolders.h"
#include "tests/support/Pictures.h"
#include "tests/support/SmallDisk.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace testsupport;
using platform::FolderCandidates;
using platform::SaveKind;
namespace fs = std::filesystem;

namespace {

class Folders : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"home", "home/Videos", "home/work", "program"})
            fs::create_directories(root.File(name));
        fs::create_directory_symlink(root.File("program"), root.File("link-to-program"));
        if (!readOnly.Ready())
            GTEST_SKIP() << "a read-only folder needs a disk of its own (root)";
    }

    std::string Path(const std::string& name) const { return root.File(name); }

    TempDir root;
    TempDir readOnlyFolder;
    SmallDisk readOnly{readOnlyFolder.Path(), 1 << 20, true};
};

struct Case {
    const char* name;
    const char* current; // under the test's root; "" for none, "RO" for the read-only disk
    const char* desktop;
    const char* expected;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

const Case kCases[] = {
    {"TheCurrentFolderWhenItTakesFiles", "home/work", "home/Videos", "home/work"},
    {"TheDesktopFolderWhenStartedAtHome", "home", "home/Videos", "home/Videos"},
    {"TheDesktopFolderWhenTheCurrentIsReadOnly", "RO", "home/Videos", "home/Videos"},
    {"TheDesktopFolderWhenTheCurrentIsTheProgramsOwn", "program", "home/Videos", "home/Videos"},
    {"TheProgramsOwnAlsoThroughALink", "link-to-program", "home/Videos", "home/Videos"},
    {"TheDesktopFolderWhenTheCurrentIsGone", "", "home/Videos", "home/Videos"},
    {"HomeWhenTheDesktopNamesNoFolder", "RO", "", "home"},
    {"HomeWhenTheDesktopFolderDoesNotExist", "RO", "home/Filme", "home"},
    {"HomeWhenTheDesktopFolderIsTheProgramsOwn", "RO", "program", "home"},
};

class FirstChoice : public Folders, public ::testing::WithParamInterface<Case> {};

} // namespace

TEST_P(FirstChoice, IsAFolderThePersonCanWriteThatIsNotTheProgramsOwn) {
    const Case& c = GetParam();
    const auto at = [&](const std::string& name) {
        return name.empty() ? std::string() : name == "RO" ? readOnly.Path() : Path(name);
    };
    const FolderCandidates candidates{
        at(c.current), at(c.desktop), Path("home"), {Path("program"), "/usr/share/vistrel"}};
    EXPECT_EQ(platform::FirstSaveFolder(candidates), at(c.expected));
}

INSTANTIATE_TEST_SUITE_P(EachStart, FirstChoice, ::testing::ValuesIn(kCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(Folders, EachKindOpensWhereItWasLastSavedUntilThatFolderIsGone) {
    platform::SaveFolders folders;
    folders.SetProgramFolders({Path("program")});
    // Started where it can save: that is the first choice of both kinds.
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(Path("home/work").c_str()), 0);

    folders.Remember(SaveKind::Still, Path("home/Videos") + "/still.bmp");
    EXPECT_EQ(folders.InitialFolder(SaveKind::Still), Path("home/Videos"));
    EXPECT_EQ(folders.InitialFolder(SaveKind::Movie), Path("home/work")) << "movies keep theirs";
    folders.Remember(SaveKind::Movie, "clip.avi"); // a name alone is in the current folder
    EXPECT_EQ(folders.LastUsed(SaveKind::Movie), Path("home/work"));
    EXPECT_EQ(folders.InitialFolder(SaveKind::Other), "") << "the dialog's own choice";

    // A folder kept in the profile that has gone, or that became read-only
    // or the program's own, is passed over.
    for (const std::string& gone : {Path("home/Videos"), readOnly.Path(), Path("program")}) {
        folders.SetLastUsed(SaveKind::Still, gone);
        if (gone == Path("home/Videos"))
            fs::remove(gone);
        EXPECT_EQ(folders.InitialFolder(SaveKind::Still), Path("home/work")) << gone;
    }
    ASSERT_EQ(chdir(previous), 0);
}
