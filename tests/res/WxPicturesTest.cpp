// The embedded pictures through the toolkit's readers: the same pixels and
// transparency as ImageMagick reads from the same bytes, the toolbar strip
// cut into its eight buttons, both icon sizes, nothing for unknown ids.
#include "res/WxPictures.h"
#include "res/Pictures.h"
#include "res/Resource.h"
#include "tests/res/EmbeddedFile.h"

#include <gtest/gtest.h>

#include <wx/icon.h>
#include <wx/image.h>
#include <wx/init.h>

#include <cstdint>
#include <memory>
#include <vector>

using namespace testsupport;

namespace {

// Checks the bitmaps, toolbar images and icons handed out by the loaders against ImageMagick's
// reading of the embedded bytes, which WriteCopy puts into the test's own folder. FromWx and
// FromImageMagick bring both sides to Argb, and Difference names the first pixel that departs, so
// a failed comparison with the empty string prints the place and both colours. One wxInitializer
// serves the whole suite, because the toolkit must be up before bitmaps and icons are made.
constexpr std::uint32_t kButtonFace = 0xFFC0C0C0;

// A picture as 0xAARRGGBB, top row first; a transparent pixel is 0.
struct Argb {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> px;

    // Rows follow each other without padding and nothing is range-checked: with a width of 256,
    // (5, 2) is element 517.
    std::uint32_t At(int x, int y) const { return px[std::size_t(y * width + x)]; }
};

// Gives either 0 or a fully opaque colour: IsTransparent answers yes or no for a mask or an alpha
// value, so degrees of alpha are lost here.
Argb FromWx(const wxBitmap& bitmap) {
    const wxImage image = bitmap.ConvertToImage();
    Argb p{image.GetWidth(), image.GetHeight(), {}};
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            p.px.push_back(image.IsTransparent(x, y)
                               ? 0
                               : 0xFF000000u | std::uint32_t(image.GetRed(x, y)) << 16 |
                                     std::uint32_t(image.GetGreen(x, y)) << 8 |
                                     image.GetBlue(x, y));
    return p;
}

// One image of a file (`path[index]`), read by ImageMagick.
Argb FromImageMagick(const std::string& path, int index) {
    // The quotes keep the shell from treating the brackets as a file name pattern.
    const std::string image = "'" + path + "[" + std::to_string(index) + "]'";
    Argb p;
    const CommandResult size = RunCommand("/usr/bin/identify -format '%w %h' " + image);
    // A failed read leaves px empty, which Difference reports as differing sizes for any non-empty
    // part.
    if (std::sscanf(size.out.c_str(), "%d %d", &p.width, &p.height) != 2)
        return p;
    const CommandResult raw = RunCommand("/usr/bin/convert " + image + " -depth 8 rgba:-");
    const auto* c = reinterpret_cast<const unsigned char*>(raw.out.data());
    // Four bytes a pixel in the order R, G, B, A, so C0 C0 C0 FF becomes 0xFFC0C0C0. Partial alpha
    // stays in the top byte and would not match a pixel from FromWx.
    for (std::size_t i = 0; i + 3 < raw.out.size(); i += 4)
        p.px.push_back(c[i + 3] == 0 ? 0
                                     : std::uint32_t(c[i + 3]) << 24 | std::uint32_t(c[i]) << 16 |
                                           std::uint32_t(c[i + 1]) << 8 | c[i + 2]);
    return p;
}

// Empty when `part` equals `whole` from (left, 0) on; else the first difference.
std::string Difference(const Argb& part, const Argb& whole, int left = 0) {
    // Heights must agree, but a part may be narrower than the whole, so the tests check the width
    // themselves. The last toolbar image just fits: 224 + 32 = 256.
    if (part.height != whole.height || left + part.width > whole.width ||
        whole.px.size() != std::size_t(whole.width * whole.height))
        return "sizes differ";
    for (int y = 0; y < part.height; ++y)
        for (int x = 0; x < part.width; ++x)
            if (part.At(x, y) != whole.At(left + x, y)) {
                char text[80];
                std::snprintf(text, sizeof text, "at %d,%d: %08X, ImageMagick %08X", x, y,
                              part.At(x, y), whole.At(left + x, y));
                return text;
            }
    return "";
}

class WxPictures : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_wx = std::make_unique<wxInitializer>(); }
    // Released here rather than at static destruction, so the toolkit shuts down before the
    // program starts to exit.
    static void TearDownTestSuite() { s_wx.reset(); }

    // A fatal failure here keeps the test body from running without the toolkit.
    void SetUp() override { ASSERT_TRUE(s_wx->IsOk()); }

    TempDir dir;

private:
    static std::unique_ptr<wxInitializer> s_wx;
};

std::unique_ptr<wxInitializer> WxPictures::s_wx;

TEST_F(WxPictures, BitmapsHaveImageMagicksPixels) {
    const struct {
        int id;
        const char* file;
        int width, height;
    } cases[] = {{IDB_SPLASH, "splash.bmp", 300, 175}, {IDR_MAINFRAME, "toolbar.bmp", 256, 32}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const wxBitmap bitmap = LoadResourceBitmap(c.id);
        ASSERT_TRUE(bitmap.IsOk());
        EXPECT_EQ(bitmap.GetSize(), wxSize(c.width, c.height));
        const Argb reference = FromImageMagick(WriteCopy(dir, c.file, ResourceBitmap(c.id)), 0);
        EXPECT_EQ(Difference(FromWx(bitmap), reference), "");
    }
}

TEST_F(WxPictures, ToolbarImagesAreTheStripCutInEight) {
    const std::vector<wxBitmap> images = LoadToolbarImages();
    // Fatal, because the loop below indexes the images up to 7.
    ASSERT_EQ(images.size(), 8u);
    const Argb strip =
        FromImageMagick(WriteCopy(dir, "toolbar.bmp", ResourceBitmap(IDR_MAINFRAME)), 0);
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(images[i].GetSize(), wxSize(32, 32));
        const Argb image = FromWx(images[i]);
        EXPECT_EQ(Difference(image, strip, 32 * i), "");
        // Drawn on the opaque button face, with something drawn on it.
        EXPECT_EQ(image.At(0, 0), kButtonFace);
        // More than 128 of the 1024 pixels must differ from the face, so a blank button fails.
        EXPECT_GT(std::count_if(image.px.begin(), image.px.end(),
                                [](std::uint32_t p) { return p != kButtonFace; }),
                  32 * 32 / 8);
    }
}

TEST_F(WxPictures, IconHasBothSizesWithTheirMasks) {
    const wxIconBundle icons = LoadResourceIcons(IDR_MAINFRAME);
    ASSERT_EQ(icons.GetIconCount(), 2u);
    const std::string path = WriteCopy(dir, "vistrel.ico", ResourceIcon(IDR_MAINFRAME));
    // Same order as the images in the icon file: i picks both the size and ImageMagick's image
    // index.
    const int sizes[] = {32, 16};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(sizes[i]);
        // Without FALLBACK_NONE the bundle may hand back an icon of another size.
        const wxIcon icon = icons.GetIcon(sizes[i], wxIconBundle::FALLBACK_NONE);
        ASSERT_TRUE(icon.IsOk());
        ASSERT_EQ(icon.GetSize(), wxSize(sizes[i], sizes[i]));
        const Argb image = FromWx(wxBitmap(icon));
        EXPECT_EQ(Difference(image, FromImageMagick(path, i)), "");
        // Opaque black is 0xFF000000 in this form, so 0 counts transparent pixels alone.
        const auto clear = std::count(image.px.begin(), image.px.end(), 0u);
        EXPECT_GT(clear, 0);
        EXPECT_GT(image.px.size() - std::size_t(clear), image.px.size() / 2);
    }
}

TEST_F(WxPictures, UnknownIdsGiveNothing) {
    for (int id : {0, IDD_ABOUTBOX, 127, ID_CAPTURE_SCREEN}) {
        EXPECT_FALSE(LoadResourceBitmap(id).IsOk()) << id;
        EXPECT_TRUE(LoadResourceIcons(id).IsEmpty()) << id;
    }
    // This id does have a bitmap, but it must not be found as an icon.
    EXPECT_TRUE(LoadResourceIcons(IDB_SPLASH).IsEmpty());
}

} // namespace
