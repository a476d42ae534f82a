// The preview of today's phone and camera pictures (fixtures/formats/make_formats.sh): each
// opens on the image page, upright, with its colours where they belong; a damaged one opens
// as any file the preview cannot show as a picture does, on the text page with the hint.
#include <gtest/gtest.h>

#include <QLabel>

#include "ui/UiTestSupport.h"
#include "ui/controls/CButtonEx.h"
#include "ui/preview/CFilePreViewDlg.h"
#include "ui/preview/CImageWindow.h"

namespace {

// Joins the test data directory to the folder that holds the format fixtures.
std::string Picture(const std::string& name) { return std::string(OPR_TEST_DATA_DIR) + "/ui/fixtures/formats/" + name; }

// The same per-channel tolerance of 39 covers the lossy formats and their colour shifts.
bool Near(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 && std::abs(a.blue() - b.blue()) < 40;
}

// These are the colours the fixtures' quarters are checked against.
const QColor kRed(255, 0, 0), kGreen(0, 192, 0), kBlue(0, 0, 255), kYellow(224, 224, 0);

TEST(PhonePicturesPreviewTest, EachPictureOpensUprightOnTheImagePage) {
    struct Case {
        const char* file;
        const char* name;  // as the card names it
        // The size once any orientation has been applied. It is the size ImageRect must report.
        QSize upright;
        QColor topLeft, topRight, bottomLeft, bottomRight;
        const char* shot;
    };
    const Case cases[] = {
        {"photo.heic", "IMG_0001.HEIC", {160, 120}, kRed, kGreen, kBlue, kYellow, "preview_heic"},
        // Turned a quarter anticlockwise: the tiles' first column is the bottom row.
        {"grid.heic", "IMG_0002.heic", {120, 180}, kBlue, QColor(0, 192, 192), kRed, kYellow, "preview_heic_tiled"},
        {"photo.heif", "NOKIA_0004.heif", {160, 120}, kRed, kGreen, kBlue, kYellow, "preview_heif"},
        {"photo.avif", "PXL_0005.avif", {160, 120}, kRed, kGreen, kBlue, kYellow, "preview_avif"},
        {"deep.avif", "PXL_0006.AVIF", {160, 120}, kRed, kGreen, kBlue, kYellow, "preview_avif_10bit"},
        {"photo.webp", "SHARED_0008.webp", {160, 120}, kRed, kGreen, kBlue, kYellow, "preview_webp"},
        {"lossless.webp", "SHARED_0009.WebP", {160, 120}, kRed, kGreen, kBlue, kYellow, "preview_webp_lossless"},
        {"photo.jxl", "EXPORT_0011.jxl", {160, 120}, kRed, kGreen, kBlue, kYellow, "preview_jxl"},
        {"turned.jxl", "EXPORT_0015.JXL", {120, 160}, kBlue, kRed, kYellow, kGreen, "preview_jxl_turned"},
        {"preview.cr3", "IMG_0013.CR3", {320, 240}, kRed, kGreen, kBlue, kYellow, "preview_cr3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        CFilePreViewDlg dialog;
        dialog.SetFile(Picture(c.file), c.name);
        dialog.show();
        EXPECT_EQ(dialog.CurrentPage(), CFilePreViewDlg::kImagePage);
        EXPECT_FALSE(dialog.HintLine()->isVisible());
        EXPECT_FALSE(dialog.HexButton()->isVisible());
        CImageWindow* window = dialog.ImageWindow();
        EXPECT_EQ(window->ImageRect(), QRect(QPoint(0, 0), c.upright));
        // Small enough to show at its own size, centred.
        const QRect drawn = window->DrawRect(window->viewport()->size());
        // The drawn size equals the upright size, so none of these pictures is scaled.
        EXPECT_EQ(drawn.size(), c.upright);
        const QImage shot = window->viewport()->grab().toImage();
        // Samples at a quarter and three quarters of the drawn rectangle. For 160 by 120 that is
        // 40 and 120 across and 30 and 90 down, one point in the middle of each quadrant.
        const int left = drawn.left() + drawn.width() / 4, right = drawn.left() + drawn.width() * 3 / 4;
        const int top = drawn.top() + drawn.height() / 4, bottom = drawn.top() + drawn.height() * 3 / 4;
        // On a mismatch, prints the sampled colour's name to help find which corner went wrong.
        EXPECT_TRUE(Near(PixelAt(shot, left, top), c.topLeft)) << PixelAt(shot, left, top).name().toStdString();
        EXPECT_TRUE(Near(PixelAt(shot, right, top), c.topRight)) << PixelAt(shot, right, top).name().toStdString();
        EXPECT_TRUE(Near(PixelAt(shot, left, bottom), c.bottomLeft)) << PixelAt(shot, left, bottom).name().toStdString();
        EXPECT_TRUE(Near(PixelAt(shot, right, bottom), c.bottomRight))
            << PixelAt(shot, right, bottom).name().toStdString();
        SaveScreenshot(dialog, c.shot);
    }
}

TEST(PhonePicturesPreviewTest, ADamagedPictureOpensOnTheTextPageWithTheHint) {
    // huge.heic is held to the same result as the damaged files: the text page with the hint and
    // no image.
    for (const char* file : {"damaged.heic", "damaged.avif", "damaged.webp", "damaged.jxl", "damaged.cr3", "huge.heic"}) {
        SCOPED_TRACE(file);
        CFilePreViewDlg dialog;
        dialog.SetFile(Picture(file), file);
        dialog.show();
        EXPECT_EQ(dialog.CurrentPage(), CFilePreViewDlg::kTextPage);
        EXPECT_TRUE(dialog.HintLine()->isVisible());
        EXPECT_TRUE(dialog.HexButton()->isVisible());
        // HasImage is false, so nothing decoded from the file remains on the image page.
        EXPECT_FALSE(dialog.ImageWindow()->HasImage());
        if (std::string(file) == "damaged.heic") SaveScreenshot(dialog, "preview_heic_damaged");
    }
}

}  // namespace
