// The embedded pictures: the committed files' bytes, as the drawing script
// makes them, read back by ImageMagick with their sizes and 16 colours.
#include "res/Pictures.h"
#include "res/Resource.h"
#include "tests/res/EmbeddedFile.h"

#include <gtest/gtest.h>

#include <vector>

using namespace testsupport;

namespace {

struct Embedded {
    const char* file;
    std::span<const unsigned char> bytes;
    // `identify -format '%m %wx%h %z-bit %[type]\n'`: every image of the file.
    const char* identified;
    // In the one-line summary of a bitmap: its depth and palette size.
    const char* summary;
};

std::vector<Embedded> AllPictures() {
    return {
        {"splash.bmp", ResourceBitmap(IDB_SPLASH), "BMP3 300x175 4-bit Palette\n",
         " 4-bit sRGB 16c "},
        {"toolbar.bmp", ResourceBitmap(IDR_MAINFRAME), "BMP3 256x32 4-bit Palette\n",
         " 4-bit sRGB 16c "},
        // PaletteAlpha: the transparency mask came through.
        {"vistrel.ico", ResourceIcon(IDR_MAINFRAME),
         "ICO 32x32 4-bit PaletteAlpha\nICO 16x16 4-bit PaletteAlpha\n", nullptr},
    };
}

TEST(Pictures, EmbeddedBytesAreTheCommittedFiles) {
    for (const Embedded& p : AllPictures()) {
        SCOPED_TRACE(p.file);
        const std::vector<unsigned char> file = ReadFile(std::string(VISTREL_RES_DIR "/") + p.file);
        ASSERT_FALSE(file.empty());
        // Unequal bytes mean a picture changed without the library being rebuilt.
        EXPECT_TRUE(std::vector<unsigned char>(p.bytes.begin(), p.bytes.end()) == file)
            << p.bytes.size() << " bytes embedded, " << file.size() << " in the file";
    }
}

// The script is the pictures' source: what it draws is what is committed.
TEST(Pictures, CommittedFilesAreWhatTheScriptDraws) {
    TempDir dir;
    const CommandResult r = RunCommand(
        "/usr/bin/python3 " VISTREL_RES_DIR "/draw/draw_pictures.py --out '" + dir.Path() + "'");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const Embedded& p : AllPictures()) {
        SCOPED_TRACE(p.file);
        const std::vector<unsigned char> drawn = ReadFile(dir.File(p.file));
        ASSERT_FALSE(drawn.empty());
        EXPECT_TRUE(drawn == std::vector<unsigned char>(p.bytes.begin(), p.bytes.end()));
    }
}

// The desktop's icons, drawn by the same script and installed with the program.
TEST(Pictures, DesktopIconsAreWhatTheScriptDrawsWithTransparency) {
    TempDir dir;
    const CommandResult r = RunCommand(
        "/usr/bin/python3 " VISTREL_RES_DIR "/draw/draw_pictures.py --out '" + dir.Path() + "'");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const std::string n = std::to_string(size);
        const std::string file = "icons/hicolor/" + n + "x" + n + "/apps/vistrel.png";
        SCOPED_TRACE(file);
        const std::vector<unsigned char> committed =
            ReadFile(std::string(VISTREL_RES_DIR "/") + file);
        ASSERT_FALSE(committed.empty());
        EXPECT_TRUE(ReadFile(dir.File(file)) == committed);
        // Opaque somewhere, transparent somewhere: the mask came through.
        const CommandResult id = RunCommand(
            "/usr/bin/identify -format '%m %wx%h %[opaque] %[fx:minima.a] %[fx:maxima.a]' '" +
            std::string(VISTREL_RES_DIR "/") + file + "'");
        ASSERT_EQ(id.exitCode, 0) << id.err;
        EXPECT_EQ(id.out, "PNG " + n + "x" + n + " false 0 1");
    }
}

TEST(Pictures, ImageMagickReadsSizeAndColours) {
    TempDir dir;
    for (const Embedded& p : AllPictures()) {
        SCOPED_TRACE(p.file);
        const std::string path = WriteCopy(dir, p.file, p.bytes);
        const CommandResult r =
            RunCommand("/usr/bin/identify -format '%m %wx%h %z-bit %[type]\\n' '" + path + "'");
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, p.identified);
        EXPECT_EQ(r.err, "");
        if (p.summary) {
            const CommandResult line = RunCommand("/usr/bin/identify '" + path + "'");
            EXPECT_NE(line.out.find(p.summary), std::string::npos) << line.out;
        }
    }
}

TEST(Pictures, UnknownIdsGiveNothing) {
    for (int id : {0, -1, IDD_ABOUTBOX, 101, 127, 129, ID_CAPTURE_SCREEN, ID_APP_ABOUT})
        EXPECT_TRUE(ResourceBitmap(id).empty()) << id;
    for (int id : {0, -1, IDB_SPLASH, 127, 129, ID_APP_ABOUT})
        EXPECT_TRUE(ResourceIcon(id).empty()) << id;
}

} // namespace
