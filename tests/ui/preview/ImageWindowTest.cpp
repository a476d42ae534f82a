// The image page: photos decoded at the size they are shown and fitted with their aspect
// kept, Exif orientation honoured, small images at their own size, and the warning for a
// file that is no image.
#include <gtest/gtest.h>

#include <QImage>
#include <QScrollBar>

#include "ui/UiTestSupport.h"
#include "ui/preview/CImageWindow.h"
#include "ui/preview/PreviewTestFiles.h"

namespace {

// Each channel may differ by up to 39, because JPEG compression shifts the stored colour.
bool Near(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 && std::abs(a.blue() - b.blue()) < 40;
}

TEST(CImageWindow, LargePhotoIsDecodedSmallAndFittedWithItsAspect) {
    PreviewFiles files;
    QImage photo(4000, 3000, QImage::Format_RGB32);
    photo.fill(QColor(200, 120, 40));
    const std::string path = files.Path("big.jpg");
    // The photo is saved at quality 60 with a 4:3 shape.
    ASSERT_TRUE(photo.save(QString::fromStdString(path), "JPEG", 60));

    QWidget owner;
    owner.resize(800, 600);
    CImageWindow window;
    window.Create(QRect(0, 0, 720, 500), &owner);
    owner.show();
    ASSERT_TRUE(window.LoadImageFile(QString::fromStdString(path)));
    EXPECT_EQ(window.ImageRect(), QRect(0, 0, 4000, 3000));
    // Fitting keeps the 4:3 shape inside a one-pixel frame: 500 - 2 = 498 rows and 498 * 4 / 3 =
    // 664 columns, centred at (720 - 664) / 2 = 28.
    EXPECT_EQ(window.DrawRect(QSize(720, 500)), QRect(28, 1, 664, 498));
    // The decoded size equals the drawn size, so a 4000 by 3000 photo is never held in full.
    EXPECT_EQ(window.DecodedSize(), QSize(664, 498));
    // The fitted picture fits the window, so neither scroll bar shows.
    EXPECT_FALSE(window.horizontalScrollBar()->isVisible());
    EXPECT_FALSE(window.verticalScrollBar()->isVisible());

    const QImage shot = window.grab().toImage();
    EXPECT_TRUE(Near(PixelAt(shot, 360, 250), QColor(200, 120, 40)));
    EXPECT_EQ(PixelAt(shot, 10, 250), QColor(Qt::white));   // beside the fitted image
    EXPECT_EQ(PixelAt(shot, 0, 250), QColor(128, 128, 128));  // the frame
    EXPECT_EQ(PixelAt(shot, 719, 499), QColor(128, 128, 128));
}

TEST(CImageWindow, ExifOrientationTurnsThePhotoUpright) {
    QWidget owner;
    owner.resize(800, 600);
    CImageWindow window;
    window.Create(QRect(0, 0, 720, 500), &owner);
    owner.show();
    ASSERT_TRUE(window.LoadImageFile(QString::fromStdString(FixturePath("rotated.jpg"))));
    // The tag turns the stored 400 by 300 pixels to 300 by 400. That fits, so they are drawn at
    // their own size and centred: (720 - 300) / 2 = 210 and (500 - 400) / 2 = 50.
    EXPECT_EQ(window.ImageRect(), QRect(0, 0, 300, 400));
    const QRect drawn = window.DrawRect(QSize(720, 500));
    EXPECT_EQ(drawn, QRect(210, 50, 300, 400));
    const QImage shot = window.grab().toImage();
    // Upright, the red half is on top and the blue half at the bottom.
    EXPECT_TRUE(Near(PixelAt(shot, 360, drawn.top() + 40), QColor(255, 0, 0)));
    EXPECT_TRUE(Near(PixelAt(shot, 360, drawn.bottom() - 40), QColor(0, 0, 255)));

    // The same pixels without the tag: red left, blue right.
    ASSERT_TRUE(window.LoadImageFile(QString::fromStdString(FixturePath("photo.jpg"))));
    EXPECT_EQ(window.ImageRect(), QRect(0, 0, 400, 300));
    const QImage plain = window.grab().toImage();
    EXPECT_TRUE(Near(PixelAt(plain, 260, 250), QColor(255, 0, 0)));
    EXPECT_TRUE(Near(PixelAt(plain, 460, 250), QColor(0, 0, 255)));
}

TEST(CImageWindow, SmallPngAtItsOwnSizeCentred) {
    QWidget owner;
    CImageWindow window;
    window.Create(QRect(0, 0, 720, 500), &owner);
    owner.show();
    ASSERT_TRUE(window.LoadImageFile(QString::fromStdString(FixturePath("icon.png"))));
    // A 100 by 50 image is centred without scaling: (720 - 100) / 2 = 310 and (500 - 50) / 2 =
    // 225. Columns 309 and 310 check that edge to the pixel.
    EXPECT_EQ(window.DrawRect(QSize(720, 500)), QRect(310, 225, 100, 50));
    const QImage shot = window.grab().toImage();
    EXPECT_EQ(PixelAt(shot, 360, 250), QColor(0, 0xC0, 0));
    EXPECT_EQ(PixelAt(shot, 309, 250), QColor(Qt::white));
    EXPECT_EQ(PixelAt(shot, 310, 250), QColor(0, 0xC0, 0));
}

TEST(CImageWindow, TextIsNoImageAndShowsTheWarning) {
    QWidget owner;
    CImageWindow window;
    window.Create(QRect(0, 0, 720, 500), &owner);
    owner.show();
    // A good image is loaded first, so the failed load below has to clear it.
    ASSERT_TRUE(window.LoadImageFile(QString::fromStdString(FixturePath("icon.png"))));
    EXPECT_FALSE(window.LoadImageFile(QString::fromStdString(FixturePath("notes.txt"))));
    EXPECT_FALSE(window.HasImage());
    EXPECT_TRUE(window.ImageRect().isEmpty());
    EXPECT_EQ(std::string(CImageWindow::kMessage), "Warning! Not supported image format!");
    const QImage shot = window.grab().toImage();
    // Dark text on the middle line, white above it, the grey frame round it all.
    int dark = 0;
    // Counts dark pixels along row 250; more than ten means the warning text is drawn there.
    for (int x = 200; x < 520; ++x) dark += QColor(shot.pixel(x, 250)).lightness() < 128;
    EXPECT_GT(dark, 10);
    for (int x = 200; x < 520; ++x) ASSERT_EQ(PixelAt(shot, x, 200), QColor(Qt::white));
    EXPECT_EQ(PixelAt(shot, 0, 0), QColor(128, 128, 128));
    // A file that claims to be a JPEG but holds no picture.
    PreviewFiles files;
    // A file named .jpg whose content is no picture, and a path with no file, both make the load
    // return false.
    EXPECT_FALSE(window.LoadImageFile(QString::fromStdString(files.Write("broken.jpg", "\xff\xd8\xff\xe0 not really"))));
    EXPECT_FALSE(window.LoadImageFile(QString::fromStdString(files.Path("missing.jpg"))));
}

}  // namespace
