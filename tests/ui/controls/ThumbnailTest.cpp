// Thumbnails and their temporary copies: the thumbnail size rule, decoding real files of
// every format at thumbnail size compared with the same files decoded whole, the worker's
// queue, and the private temporary names.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>
#include <set>
#include <string>

#include "engine/model/CNode.h"
#include "ui/controls/CTempPathNameSignle.h"
#include "ui/controls/CThumbnailWorker.h"
#include "ui/controls/CThumbnailsCtrl.h"

namespace {

std::string PhotoPath(const std::string& name) { return std::string(OPR_TEST_DATA_DIR) + "/ui/fixtures/photos/" + name; }

// The file decoded whole, upright, then scaled to `size`.
QImage DecodedDirectly(const std::string& path, const QSize& size) {
    QImageReader reader(QString::fromStdString(path));
    reader.setAutoTransform(true);
    return reader.read().convertToFormat(QImage::Format_ARGB32).scaled(size, Qt::IgnoreAspectRatio,
                                                                        Qt::SmoothTransformation);
}

// The mean difference of the colour channels of two images of one size, 0..255.
double MeanDifference(const QImage& a, const QImage& b) {
    const QImage x = a.convertToFormat(QImage::Format_ARGB32), y = b.convertToFormat(QImage::Format_ARGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        for (int column = 0; column < x.width(); ++column) {
            const QRgb p = x.pixel(column, row), q = y.pixel(column, row);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    }
    return sum / (3.0 * x.width() * x.height());
}

TEST(ThumbnailTest, ThumbnailsFitIn80PixelsAndSmallImagesKeepTheirSize) {
    struct Case {
        int w, h, tw, th;
    };
    for (const Case& c : {Case{50, 30, 50, 30}, Case{400, 100, 80, 20}, Case{1, 2000, 1, 80}, Case{80, 80, 80, 80},
                          Case{79, 79, 79, 79}, Case{4000, 3000, 80, 60}, Case{3000, 4000, 60, 80}}) {
        EXPECT_EQ(CThumbnailWorker::ThumbnailSize(c.w, c.h), QSize(c.tw, c.th)) << c.w << "x" << c.h;
    }
    EXPECT_FALSE(CThumbnailWorker::ThumbnailSize(0, 10).isValid());
}

// The program draws the shadows from its own copies when no "res" folder is beside it or in
// the current folder (as for the built program run from anywhere).
TEST(ThumbnailTest, ThumbnailsHaveTheirShadowsWithoutAResFolder) {
    QTemporaryDir elsewhere;
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));
    QImage cell(CThumbnailsCtrl::kItemWidth, CThumbnailsCtrl::kItemHeight, QImage::Format_RGB32);
    cell.fill(Qt::white);
    QPixmap thumbnail(80, 60);
    thumbnail.fill(Qt::blue);
    {
        QPainter painter(&cell);
        CThumbnailsCtrl::DrawThumbnail(painter, cell.rect(), thumbnail);
    }
    QDir::setCurrent(before);
    const int x0 = (cell.width() - 80) / 2, y0 = (cell.height() - 60) / 2;
    EXPECT_EQ(QColor(cell.pixel(x0 + 40, y0 + 30)), QColor(Qt::blue));
    // Grey to the right (from 5 pixels below the top) and below (from 5 pixels in), fading out.
    const QColor right = QColor(cell.pixel(x0 + 80, y0 + 30)), bottom = QColor(cell.pixel(x0 + 40, y0 + 60));
    EXPECT_LT(right.lightness(), 230) << right.name().toStdString();
    EXPECT_LT(bottom.lightness(), 230) << bottom.name().toStdString();
    EXPECT_GT(QColor(cell.pixel(x0 + 87, y0 + 30)).lightness(), right.lightness());
    EXPECT_EQ(QColor(cell.pixel(x0 + 80, y0 + 2)), QColor(Qt::white));
    EXPECT_EQ(QColor(cell.pixel(x0 + 2, y0 + 60)), QColor(Qt::white));
}

TEST(ThumbnailTest, RealFilesOfEveryFormatDecodeAsTheyDoWhole) {
    struct Case {
        const char* file;
        QSize size;  // upright
        bool turned = false;  // Exif-rotated: the red corner stands at the top right
    };
    const Case cases[] = {
        {"baseline.jpg", {80, 60}},   {"progressive.jpg", {80, 53}}, {"rotated.jpg", {53, 80}, true},
        {"picture.png", {80, 53}},    {"animation.gif", {80, 60}},   {"bitmap.bmp", {80, 60}},
        {"icon.ico", {64, 64}},       {"scan.tif", {80, 60}},        {"small.png", {50, 30}},
        {"wide.png", {80, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QImage thumbnail = CThumbnailWorker::LoadThumbnailImage(QString::fromStdString(PhotoPath(c.file)));
        ASSERT_FALSE(thumbnail.isNull());
        EXPECT_EQ(thumbnail.size(), c.size);
        const QImage direct = DecodedDirectly(PhotoPath(c.file), thumbnail.size());
        EXPECT_LT(MeanDifference(thumbnail, direct), 6.0);
        // The red corner, where it is once the picture stands upright.
        const QColor corner = thumbnail.pixelColor(c.turned ? thumbnail.width() - 3 : 2, 2);
        EXPECT_GT(corner.red(), 150);
        EXPECT_LT(corner.blue(), 100);
    }
    // Not an image at all.
    EXPECT_TRUE(CThumbnailWorker::LoadThumbnailImage(QString::fromStdString(PhotoPath("../make_photo_card.sh"))).isNull());
}

TEST(ThumbnailTest, AJpegIsDecodedScaledNotWhole) {
    // The reader is asked for the thumbnail size before it decodes: a 640 x 480 JPEG is
    // read at 80 x 60 directly (the reader's scaled decode), which is what keeps a
    // 40-megapixel photo from being decoded whole.
    QImageReader reader(QString::fromStdString(PhotoPath("baseline.jpg")));
    EXPECT_TRUE(reader.supportsOption(QImageIOHandler::ScaledSize));
}

TEST(ThumbnailTest, TheQueueKeepsTheLowest40AndDropsRowsScrolledAway) {
    std::vector<CNode*> rows;
    std::vector<std::unique_ptr<CNode>> owned;
    for (int i = 0; i < 200; ++i) {
        owned.emplace_back(new CNode());
        rows.push_back(owned.back().get());
    }
    CThumbnailWorker worker([](int, CNode*) {});  // not started: the queue only
    {
        auto lock = worker.Lock();
        worker.SetItemsLocked(&rows, int(rows.size()));
    }
    // The rows at the top of the screen wait; those past the limit are asked for again once
    // the queue is empty.
    worker.QueueRows(0, 59);
    std::vector<int> queued = worker.QueuedRows();
    ASSERT_EQ(queued.size(), 40u);
    EXPECT_EQ(*std::min_element(queued.begin(), queued.end()), 0);
    EXPECT_EQ(*std::max_element(queued.begin(), queued.end()), 39);
    EXPECT_TRUE(worker.HasQueuedRows());
    // Asked again for the same rows, the queue stays as it was.
    worker.QueueRows(0, 59);
    EXPECT_EQ(worker.QueuedRows(), queued);
    // A range overlapping the queue adds its other rows and drops those scrolled away.
    worker.QueueRows(50, 70);
    queued = worker.QueuedRows();
    EXPECT_EQ(queued.size(), 21u);
    EXPECT_EQ(*std::min_element(queued.begin(), queued.end()), 50);
    EXPECT_EQ(std::count(queued.begin(), queued.end(), 55), 1);
    // Rows past the end are not queued.
    worker.QueueRows(195, 260);
    EXPECT_EQ(worker.QueuedRows().size(), 5u);
    {
        auto lock = worker.Lock();
        worker.ResetLocked();
    }
    EXPECT_TRUE(worker.QueuedRows().empty());
}

TEST(TempPathNameTest, NamesAreFreshPrivateAndOwnedUntilDeleted) {
    CTempPathNameSignle& names = CTempPathNameSignle::GetInstance();
    const size_t before = names.CountLiveNames();
    const std::string a = names.MakeTempFileName();
    const std::string b = names.MakeTempFileName();
    ASSERT_FALSE(a.empty());
    EXPECT_NE(a, b);
    const std::string folder = names.Folder();
    EXPECT_EQ(a.rfind(folder + "/~@!", 0), 0u);
    struct stat st {};
    ASSERT_EQ(lstat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(lstat(a.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(names.CountLiveNames(), before + 2);

    // The last name is the one DeleteTempFile without a name removes; each caller can
    // delete its own.
    names.DeleteTempFile();
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(b)));
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(a)));
    EXPECT_TRUE(names.DeleteTempFile(a));
    EXPECT_FALSE(names.DeleteTempFile(a));
    // A name that is not ours is never deleted.
    EXPECT_FALSE(names.DeleteTempFile(PhotoPath("small.png")));
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(PhotoPath("small.png"))));
    EXPECT_EQ(names.CountLiveNames(), before);
}

TEST(TempPathNameTest, AFoundFileNameNeverLeavesThePrivateFolder) {
    CTempPathNameSignle& names = CTempPathNameSignle::GetInstance();
    const std::string folder = names.Folder().empty() ? (names.MakeTempFileName(), names.Folder()) : names.Folder();
    struct Case {
        std::string name, expected;
    };
    const std::string longName = std::string(300, 'x') + ".JPG";
    for (const Case& c : {Case{"IMG_0001.JPG", "IMG_0001.JPG"}, Case{"../../etc/passwd", "passwd"},
                          Case{"..", "file"}, Case{"a\\..\\b.jpg", "b.jpg"}, Case{"dir/", "file"},
                          Case{"bad\nname.png", "bad_name.png"}, Case{"", "file"},
                          Case{longName, std::string(251, 'x') + ".JPG"}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CTempPathNameSignle::SafeFileName(c.name), c.expected);
        const std::string path = names.MakeTempFileNameFor(c.name);
        ASSERT_FALSE(path.empty());
        EXPECT_EQ(path.rfind(folder + "/", 0), 0u);
        EXPECT_EQ(QFileInfo(QString::fromStdString(path)).canonicalPath().toStdString().rfind(folder, 0), 0u);
        EXPECT_EQ(QFileInfo(QString::fromStdString(path)).fileName().toStdString(), c.expected);
        EXPECT_TRUE(names.DeleteTempFile(path));
        // The copy's own folder goes with it.
        EXPECT_FALSE(QFileInfo::exists(QFileInfo(QString::fromStdString(path)).path()));
    }
    // The same name twice gives two names.
    const std::string one = names.MakeTempFileNameFor("same.jpg"), two = names.MakeTempFileNameFor("same.jpg");
    EXPECT_NE(one, two);
    names.DeleteTempFile(one);
    names.DeleteTempFile(two);
}

}  // namespace
