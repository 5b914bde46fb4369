// The Debian package as a person meets it: made by CPack from this build,
// installed with dpkg, started from its menu entry on a desktop, its help
// opened from there, and removed without a file left behind.
#include "tests/e2e/ProgramUnderTest.h"
#include "tests/support/Pictures.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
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

class Package : public ::testing::Test {
protected:
    void SetUp() override {
        if (getuid() != 0)
            GTEST_SKIP() << "installing a package needs root";
        const CommandResult made =
            RunCommand("cpack -G DEB --config '" VISTREL_BUILD_DIR "/CPackConfig.cmake' -B '" +
                       m_out.Path() + "'");
        ASSERT_EQ(made.exitCode, 0) << made.out << made.err;
        for (const auto& entry : fs::directory_iterator(m_out.Path()))
            if (entry.path().extension() == ".deb")
                m_deb = entry.path().string();
        ASSERT_FALSE(m_deb.empty()) << made.out;
    }
    void TearDown() override {
        if (!m_deb.empty())
            RunCommand(std::string("dpkg --purge ") + kPackage);
    }

    TempDir m_out;
    std::string m_deb;
};

} // namespace

TEST_F(Package, InstallsStartsFromItsMenuEntryOpensHelpAndLeavesNothingBehind) {
    const std::vector<std::string> files = PackageFiles(m_deb);
    for (const char* expected :
         {"/usr/bin/vistrel", "/usr/share/vistrel/tarsenhelp.chm", kEntry, kMetadata,
          "/usr/share/man/man1/vistrel.1", "/usr/share/icons/hicolor/16x16/apps/vistrel.png",
          "/usr/share/icons/hicolor/256x256/apps/vistrel.png"})
        EXPECT_NE(std::find(files.begin(), files.end(), expected), files.end()) << expected;

    const CommandResult installed = RunCommand("dpkg -i '" + m_deb + "'");
    ASSERT_EQ(installed.exitCode, 0) << installed.out << installed.err;
    for (const std::string& file : files)
        EXPECT_TRUE(fs::exists(file)) << file;
    const CommandResult entry = RunCommand(std::string("desktop-file-validate ") + kEntry);
    EXPECT_EQ(entry.exitCode, 0) << entry.out << entry.err;
    const CommandResult metadata =
        RunCommand(std::string("appstreamcli validate --no-net ") + kMetadata);
    EXPECT_EQ(metadata.exitCode, 0) << metadata.out << metadata.err;
    EXPECT_EQ(RunCommand("man -w vistrel").out, "/usr/share/man/man1/vistrel.1\n");

    // Started as the menu starts it: the entry's command (its field codes
    // left out, the file it opens being none) in the entry's folder.
    const std::string exec = EntryValue(kEntry, "Exec");
    const std::string program = exec.substr(0, exec.find(' '));
    const std::string folder = EntryValue(kEntry, "Path");
    ASSERT_EQ(program, "vistrel");
    ASSERT_TRUE(fs::is_directory(folder)) << folder;
    Desktop desktop;
    ASSERT_TRUE(desktop.Ok()) << desktop.Error();
    {
        ProgramUnderTest vistrel(desktop);
        std::string path = RunCommand("command -v " + program).out;
        path.erase(path.find_last_not_of('\n') + 1);
        vistrel.UseInstalled(path, folder);
        ASSERT_EQ(vistrel.Start(), "") << vistrel.Err();
        ASSERT_TRUE(vistrel.KeysToMain("alt+h"));
        ASSERT_TRUE(desktop.Keys("Return"));
        EXPECT_TRUE(desktop.WaitForWindow("Vistrel Help - Welcome to Vistrel"))
            << "Help did not find its book in " << folder;
        EXPECT_TRUE(desktop.Viewable("Vistrel").empty()) << "a message box as well";
    }

    const CommandResult removed = RunCommand(std::string("dpkg --purge ") + kPackage);
    ASSERT_EQ(removed.exitCode, 0) << removed.out << removed.err;
    m_deb.clear();
    for (const std::string& file : files)
        EXPECT_FALSE(fs::exists(file)) << file << " was left behind";
    EXPECT_FALSE(fs::exists("/usr/share/vistrel")) << "its folder was left behind";
}
