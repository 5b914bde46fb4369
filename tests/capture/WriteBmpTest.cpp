// The BMP writer: headers by depth, files that ImageMagick reads with the
// exact pixels, and every failing step.
#include "capture/CaptureWnd.h"
#include "platform/shell/ScriptedShell.h"
#include "tests/support/DisplayTest.h"

#include <cstring>
#include <filesystem>
#include <fstream>

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kRed = 0xFF0000, kBlue = 0x0000FF, kWhite = 0xFFFFFF, kGreen = 0x00FF00;

// The file header is packed: its fields are read by value (+field), since a
// reference to a misaligned one is undefined.
struct Headers {
    BITMAPFILEHEADER file;
    BITMAPINFOHEADER info;
};

Headers ReadHeaders(const std::vector<unsigned char>& bytes) {
    Headers h{};
    if (bytes.size() >= 54) {
        std::memcpy(&h.file, bytes.data(), 14);
        std::memcpy(&h.info, bytes.data() + 14, 40);
    }
    return h;
}

std::string Contents(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

template <class Base> class WriteBmp : public Base {
protected:
    void SetUp() override {
        Base::SetUp();
        this->screen->Fill(0, 0, 100, 50, kWhite);
        this->screen->Fill(0, 0, 50, 25, kRed);
        this->screen->Fill(50, 25, 50, 25, kBlue);
        this->screen->Fill(0, 49, 1, 1, kGreen);
    }

    // Grabs the 100 x 50 test picture into the window, as a still capture does.
    void Capture() {
        HBITMAP bitmap = wnd.GrabScreen(0, 0, 100, 50);
        ASSERT_NE(bitmap, nullptr);
        wnd.m_bitmap.Attach(bitmap);
        wnd.m_bHaveImage = 1;
    }

    void Write(const std::string& path) {
        HDC dc = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
        wnd.writeBMP(path.c_str(), dc);
        DeleteDC(dc);
    }

    // Written at `bits` per pixel with `entries` colour-table entries, and
    // read by ImageMagick as the screen shows it.
    void ExpectFile(const std::string& path, int bits, DWORD entries) {
        const std::vector<unsigned char> bytes = ReadFile(path);
        const Headers h = ReadHeaders(bytes);
        const DWORD offBits = 14 + 40 + 4 * entries;
        const DWORD rowBytes = DWORD((100 * bits + 31) / 32 * 4);
        EXPECT_EQ(h.file.bfType, 0x4D42);
        EXPECT_EQ(+h.file.bfOffBits, offBits);
        EXPECT_EQ(+h.file.bfSize, offBits + rowBytes * 50);
        EXPECT_EQ(bytes.size(), +h.file.bfSize);
        EXPECT_EQ(h.info.biWidth, 100);
        EXPECT_EQ(h.info.biHeight, 50);
        EXPECT_EQ(h.info.biBitCount, bits);
        EXPECT_EQ(h.info.biClrUsed, entries);
        EXPECT_EQ(h.info.biSizeImage, rowBytes * 50);
        const auto read = ReadWithImageMagick(path);
        ASSERT_TRUE(read.has_value()) << "ImageMagick cannot read " << path;
        EXPECT_EQ(read->rgb, this->screen->Snapshot(0, 0, 100, 50).rgb);
        EXPECT_EQ(read->At(0, 49), kGreen) << "bottom-left pixel";
    }

    platform::ScriptedShell shell;
    platform::ScopedShell useShell{shell};
    CCaptureWnd wnd;
    TempDir dir;
};

using Depth24 = WriteBmp<DisplayTest<24>>;
using Depth16 = WriteBmp<DisplayTest<16>>;
using Depth8 = WriteBmp<DisplayTest<8>>;

} // namespace

namespace {

template <class Fixture> class EachDepth : public Fixture {};
using Depths = ::testing::Types<Depth24, Depth16, Depth8>;
TYPED_TEST_SUITE(EachDepth, Depths);

} // namespace

// A still keeps the display's depth (32 bits for 24) with the colour table
// that depth needs: all 65536 colours at 16 bits, the palette at 8.
TYPED_TEST(EachDepth, PicturesKeepTheDisplaysDepthAndColours) {
    this->Capture();
    this->Write(this->dir.File("a.bmp"));
    this->ExpectFile(this->dir.File("a.bmp"), TypeParam::kBmpBits, TypeParam::kBmpColours);
    EXPECT_TRUE(this->shell.Messages().empty());
}

TEST_F(Depth24, MonochromeBitmapsGetTwoEntriesAndWordRows) {
    HDC mem = CreateCompatibleDC(nullptr);
    HBITMAP mono = CreateCompatibleBitmap(mem, 1, 3);
    DeleteDC(mem);
    wnd.m_bitmap.Attach(mono);
    Write(dir.File("mono.bmp"));
    const std::vector<unsigned char> bytes = ReadFile(dir.File("mono.bmp"));
    const Headers h = ReadHeaders(bytes);
    EXPECT_EQ(h.info.biBitCount, 1);
    EXPECT_EQ(h.info.biClrUsed, 2u);
    EXPECT_EQ(+h.file.bfOffBits, 62u);
    EXPECT_EQ(h.info.biSizeImage, 12u);
    EXPECT_EQ(bytes.size(), 74u);
    EXPECT_TRUE(ReadWithImageMagick(dir.File("mono.bmp")).has_value());
}

TEST_F(Depth24, SavingOverAFileReplacesAllOfIt) {
    const std::string path = dir.File("old.bmp");
    std::ofstream(path) << std::string(100000, 'x');
    Capture();
    Write(path);
    EXPECT_EQ(fs::file_size(path), 54u + 100 * 4 * 50);
    ExpectFile(path, 32, 0);
}

// Each failing step shows its text, with the file and the system's reason
// where a file was being written; the picture that had the name stays as it
// was, and no part of the new one is left.
TEST_F(Depth24, AFailingStepShowsItsTextAndLeavesTheOldPicture) {
    const std::string path = dir.File("keep.bmp");
    struct Case {
        const char* call; // nullptr: no picture held
        std::string text;
    };
    const Case cases[] = {
        {nullptr, "Could not retrieve bitmap info"},
        {"GetObject", "Could not retrieve bitmap info"},
        {"LocalAlloc", "writeBMP::Could not allocate memory"},
        {"GlobalAlloc", "writeBMP::Could not allocate memory"},
        {"GetDIBits", "writeBMP::GetDIB error"},
        {"CreateFile", "Could not create file for writing " + path + ": Input/output error"},
        {"WriteFile", "Could not write in to file " + path + ": No space left on device"},
        {"FlushFileBuffers", "Could not write in to file " + path + ": Input/output error"},
        {"CloseHandle", "Could not close file " + path + ": Input/output error"},
        {"MoveFileEx", "Could not create file for writing " + path + ": Input/output error"},
    };
    for (const bool oldPicture : {false, true}) {
        for (const Case& c : cases) {
            fs::remove(path);
            if (oldPicture)
                std::ofstream(path) << "the picture that was there";
            shell.Clear();
            wnd.m_bitmap.DeleteObject();
            if (c.call)
                Capture();
            {
                std::unique_ptr<platform::fault::Scoped> fault;
                if (c.call)
                    fault = std::make_unique<platform::fault::Scoped>(c.call);
                Write(path);
            }
            EXPECT_EQ(shell.Messages(), std::vector<std::string>{c.text});
            std::vector<std::string> names;
            for (const auto& entry : fs::directory_iterator(dir.Path()))
                names.push_back(entry.path().filename().string());
            EXPECT_EQ(names, oldPicture ? std::vector<std::string>{"keep.bmp"}
                                        : std::vector<std::string>{})
                << c.text;
            if (oldPicture) {
                EXPECT_EQ(Contents(path), "the picture that was there") << c.text;
            }
        }
    }
    wnd.m_bitmap.DeleteObject();
}

TEST_F(Depth24, AFolderThatDoesNotExistIsReported) {
    Capture();
    Write(dir.File("missing/a.bmp"));
    EXPECT_EQ(shell.Messages(),
              std::vector<std::string>{"Could not create file for writing " +
                                       dir.File("missing/a.bmp") + ": No such file or directory"});
    EXPECT_FALSE(fs::exists(dir.File("missing")));
}

// The new picture takes the place of the old one with its permissions: one
// kept private stays private.
TEST_F(Depth24, AReplacedPictureKeepsItsPermissions) {
    const std::string path = dir.File("private.bmp");
    std::ofstream(path) << "old";
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    Capture();
    Write(path);
    EXPECT_TRUE(shell.Messages().empty());
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    ExpectFile(path, 32, 0);
}
