// The Debian package as a person meets it: made by CPack from this build,
// installed with dpkg, started from its menu entry by an ordinary user on a
// desktop, a still saved where that user keeps pictures, its help opened
// from there, a recording saved as MP4 through the installed converter, and
// removed without a file left behind. A vistrel package the
// machine had before is left alone: the test does not run then.
#include "tests/e2e/ProgramUnderTest.h"
#include "tests/support/Pictures.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <sstream>

using namespace e2e;
using testsupport::CommandResult;
using testsupport::RunCommand;
using testsupport::TempDir;
namespace fs = std::filesystem;

namespace {

constexpr const char* kPackage = "vistrel";
constexpr const char* kEntry = "/usr/share/applications/org.vistrel.Vistrel.desktop";
constexpr const char* kMetadata = "/usr/share/metainfo/org.vistrel.Vistrel.metainfo.xml";

// A key of the desktop entry's [Desktop Entry] group.
std::string EntryValue(const std::string& file, const std::string& key) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key + "=", 0) == 0)
            return line.substr(key.size() + 1);
    return "";
}

// The files (not folders) a package holds, as installed paths.
std::vector<std::string> PackageFiles(const std::string& deb) {
    const CommandResult listed = RunCommand("dpkg-deb --fsys-tarfile '" + deb +
                                            "' | tar -t | grep -v '/$' | sed 's|^\\./|/|'");
    std::vector<std::string> files;
    std::istringstream lines(listed.out);
    for (std::string line; std::getline(lines, line);)
        files.push_back(line);
    return files;
}

// What dpkg knows of the package: "installed", "config-files"...; empty
// when it knows nothing of it.
std::string PackageState() {
    const CommandResult state =
        RunCommand(std::string("dpkg-query -W -f='${db:Status-Status}' ") + kPackage);
    return state.exitCode == 0 && state.out != "not-installed" ? state.out : "";
}

// A person's account made for the test: a home of its own with the
// desktop's folders as xdg-user-dirs makes them at the first login.
class TestUser {
public:
    TestUser() : m_name("vistreltest" + std::to_string(getpid())) {
        const CommandResult made =
            RunCommand("useradd --create-home --user-group --shell /bin/sh " + m_name);
        const passwd* pw = made.exitCode == 0 ? getpwnam(m_name.c_str()) : nullptr;
        if (!pw) {
            m_error = "useradd: " + made.err;
            return;
        }
        m_uid = pw->pw_uid;
        m_home = pw->pw_dir;
        fs::create_directories(m_home + "/.config");
        fs::create_directories(Pictures());
        fs::create_directories(m_home + "/Videos");
        std::ofstream(m_home + "/.config/user-dirs.dirs") << "XDG_PICTURES_DIR=\"$HOME/Pictures\"\n"
                                                             "XDG_VIDEOS_DIR=\"$HOME/Videos\"\n";
        RunCommand("chown -R " + m_name + ": '" + m_home + "'");
    }
    ~TestUser() {
        if (m_uid != uid_t(-1))
            RunCommand("userdel --remove " + m_name);
    }
    TestUser(const TestUser&) = delete;
    TestUser& operator=(const TestUser&) = delete;

    const std::string& Error() const { return m_error; }
    const std::string& Name() const { return m_name; }
    const std::string& Home() const { return m_home; }
    std::string Pictures() const { return m_home + "/Pictures"; }
    uid_t Uid() const { return m_uid; }

private:
    std::string m_name;
    std::string m_error;
    std::string m_home;
    uid_t m_uid = uid_t(-1);
};

// The process that shows `window` (its _NET_WM_PID), 0 when not known.
pid_t ProcessOf(Desktop& desktop, unsigned long window) {
    const CommandResult prop = RunCommand("DISPLAY=" + desktop.Name() + " xprop -id " +
                                          std::to_string(window) + " _NET_WM_PID");
    const auto equals = prop.out.find("= ");
    return prop.exitCode == 0 && equals != std::string::npos
               ? pid_t(std::atoi(prop.out.c_str() + equals + 2))
               : 0;
}

// A program the launcher left behind ends (this process, its subreaper,
// reaps it); killed when it does not within the time.
bool WaitForEnd(pid_t pid, int ms) {
    for (int waited = 0; waited < ms; waited += 50) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return true;
        usleep(50 * 1000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return false;
}

class Package : public ::testing::Test {
protected:
    void SetUp() override {
        if (getuid() != 0)
            GTEST_SKIP() << "installing a package needs root";
        if (const std::string state = PackageState(); !state.empty())
            GTEST_SKIP() << "a vistrel package is on this machine already (" << state
                         << "); the test installs and removes its own, so it does not run here";
        // The menu's launcher leaves the program to this process when it ends.
        prctl(PR_SET_CHILD_SUBREAPER, 1);
        const CommandResult made =
            RunCommand("cpack -G DEB --config '" VISTREL_BUILD_DIR "/CPackConfig.cmake' -B '" +
                       m_out.Path() + "'");
        ASSERT_EQ(made.exitCode, 0) << made.out << made.err;
        for (const auto& entry : fs::directory_iterator(m_out.Path()))
            if (entry.path().extension() == ".deb")
                m_deb = entry.path().string();
        ASSERT_FALSE(m_deb.empty()) << made.out;
        m_user = std::make_unique<TestUser>();
        ASSERT_EQ(m_user->Error(), "");
    }
    void TearDown() override {
        if (m_installed)
            RunCommand(std::string("dpkg --purge ") + kPackage);
        if (m_program > 0)
            WaitForEnd(m_program, 0);
        m_user.reset();
        prctl(PR_SET_CHILD_SUBREAPER, 0);
    }

    TempDir m_out;
    std::string m_deb;
    std::unique_ptr<TestUser> m_user;
    bool m_installed = false;
    pid_t m_program = 0;
};

} // namespace

TEST_F(Package, InstallsStartsFromItsMenuEntrySavesWhereTheUserCanOpensHelpAndLeavesNothing) {
    const std::vector<std::string> files = PackageFiles(m_deb);
    for (const char* expected :
         {"/usr/bin/vistrel", "/usr/share/vistrel/tarsenhelp.chm", kEntry, kMetadata,
          "/usr/share/man/man1/vistrel.1", "/usr/share/icons/hicolor/16x16/apps/vistrel.png",
          "/usr/share/icons/hicolor/256x256/apps/vistrel.png"})
        EXPECT_NE(std::find(files.begin(), files.end(), expected), files.end()) << expected;

    const CommandResult installed = RunCommand("dpkg -i '" + m_deb + "'");
    m_installed = true;
    ASSERT_EQ(installed.exitCode, 0) << installed.out << installed.err;
    for (const std::string& file : files)
        EXPECT_TRUE(fs::exists(file)) << file;
    const CommandResult entry = RunCommand(std::string("desktop-file-validate ") + kEntry);
    EXPECT_EQ(entry.exitCode, 0) << entry.out << entry.err;
    const CommandResult metadata =
        RunCommand(std::string("appstreamcli validate --no-net ") + kMetadata);
    EXPECT_EQ(metadata.exitCode, 0) << metadata.out << metadata.err;
    EXPECT_EQ(RunCommand("man -w vistrel").out, "/usr/share/man/man1/vistrel.1\n");
    // The program finds its own files: the menu need not start it among them.
    EXPECT_EQ(EntryValue(kEntry, "Path"), "");

    // Started as a desktop's menu starts it: GIO's launcher reads the entry,
    // as the user, in the user's home folder.
    Desktop desktop;
    ASSERT_TRUE(desktop.Ok()) << desktop.Error();
    {
        ProgramUnderTest vistrel(desktop);
        vistrel.UseHome(m_user->Home());
        vistrel.StartIn(m_user->Home());
        vistrel.UseLauncher({"runuser", "-u", m_user->Name(), "--", "gio", "launch", kEntry},
                            {{"TMPDIR", "/tmp"}});
        ASSERT_EQ(vistrel.Start(), "") << vistrel.Err();
        m_program = ProcessOf(desktop, vistrel.Main().id);
        ASSERT_GT(m_program, 0);

        // A still of the whole screen, saved with the name typed alone: it
        // lands where the save dialog opened, the user's Pictures folder.
        ASSERT_TRUE(vistrel.ClickTool(Tool::ScreenCapture));
        ASSERT_TRUE(vistrel.WaitUntilIconified());
        ASSERT_TRUE(desktop.WaitForWindow("capture window"));
        ASSERT_TRUE(desktop.Click(POINT{700, 900}));
        ASSERT_TRUE(vistrel.WaitUntilRestored());
        ASSERT_TRUE(vistrel.KeysToMain("ctrl+s"));
        ASSERT_TRUE(vistrel.SaveAs("shot"));
        const std::string shot = m_user->Pictures() + "/shot.bmp";
        std::optional<testsupport::Picture> saved;
        ASSERT_TRUE(WaitUntil([&] {
            saved = testsupport::ReadWithImageMagick(shot);
            return saved.has_value();
        })) << "the save dialog did not open in "
            << m_user->Pictures() << "; " << vistrel.Err();
        EXPECT_EQ(saved->width, Desktop::kWidth);
        struct stat st {};
        ASSERT_EQ(stat(shot.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, m_user->Uid()) << "written by the user";

        ASSERT_TRUE(vistrel.KeysToMain("alt+h"));
        ASSERT_TRUE(desktop.Keys("Return"));
        EXPECT_TRUE(desktop.WaitForWindow("Vistrel Help - Welcome to Vistrel"))
            << "Help did not find its book; " << vistrel.Err();
        EXPECT_TRUE(desktop.Viewable("Vistrel").empty()) << "a message box as well";

        ASSERT_TRUE(vistrel.KeysToMain("alt+F4"));
        EXPECT_TRUE(WaitForEnd(m_program, kTimeoutMs)) << "it did not end when closed";
        m_program = 0;
    }

    // Saving into another kind of file loads the installed converter, whose
    // libraries the package brings with it.
    EXPECT_TRUE(std::any_of(files.begin(), files.end(), [](const std::string& f) {
        return f.ends_with("/vistrel/vistrel-convert.so");
    }));
    const std::string depends = RunCommand("dpkg-deb -f '" + m_deb + "' Depends").out;
    for (const char* library : {"libavformat", "libavfilter", "libswresample"})
        EXPECT_NE(depends.find(library), std::string::npos) << depends;
    const std::string clip = m_user->Home() + "/Videos/clip.mp4";
    const CommandResult recorded = RunCommand(
        "runuser -u " + m_user->Name() + " -- env DISPLAY=" + desktop.Name() +
        " TMPDIR=/tmp /usr/bin/vistrel --record '" + clip + "' --area 0,0,160,120 --seconds 1");
    EXPECT_EQ(recorded.exitCode, 0) << recorded.out << recorded.err;
    EXPECT_EQ(RunCommand("ffprobe -v error -show_entries format=format_name:stream=codec_name "
                         "-of default=nw=1:nk=1 '" +
                         clip + "'")
                  .out,
              "h264\nmov,mp4,m4a,3gp,3g2,mj2\n");

    const CommandResult removed = RunCommand(std::string("dpkg --purge ") + kPackage);
    ASSERT_EQ(removed.exitCode, 0) << removed.out << removed.err;
    m_installed = false;
    for (const std::string& file : files)
        EXPECT_FALSE(fs::exists(file)) << file << " was left behind";
    EXPECT_FALSE(fs::exists("/usr/share/vistrel")) << "its folder was left behind";
}
