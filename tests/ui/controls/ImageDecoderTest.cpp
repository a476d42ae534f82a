// The pictures of today's phones and cameras through the one decoding place of the window:
// real HEIC, HEIF, AVIF, WebP and JPEG XL files from Debian's encoders and a CR3 laid out as
// Canon's (fixtures/formats/make_formats.sh), decoded whole and at thumbnail size with their
// colours probed where they must stand upright (tiles composed, irot, imir and a JPEG XL
// orientation honoured); how a file's first bytes choose its decoder; and damaged files,
// pictures past the pixel limit and the CR3 search over hostile bytes giving no picture and
// no crash.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ui/controls/CCr3Preview.h"
#include "ui/controls/CImageDecoder.h"
#include "ui/controls/CThumbnailWorker.h"

namespace {

std::string Format(const std::string& name) { return std::string(OPR_TEST_DATA_DIR) + "/ui/fixtures/formats/" + name; }

QByteArray Bytes(const std::string& name) {
    QFile file(QString::fromStdString(Format(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

const QColor kRed(255, 0, 0), kGreen(0, 192, 0), kBlue(0, 0, 255), kYellow(224, 224, 0), kMagenta(255, 0, 255),
    kCyan(0, 192, 192);

bool Near(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 && std::abs(a.blue() - b.blue()) < 40;
}

// A colour expected at a point given as fractions of the picture's width and height.
struct Probe {
    double x, y;
    QColor colour;
};

// The four quarters of quad.png as they stand upright.
std::vector<Probe> Quarters(QColor topLeft, QColor topRight, QColor bottomLeft, QColor bottomRight) {
    return {{0.25, 0.25, topLeft}, {0.75, 0.25, topRight}, {0.25, 0.75, bottomLeft}, {0.75, 0.75, bottomRight}};
}
// The six tiles of the grids, turned a quarter anticlockwise: two columns of three rows.
std::vector<Probe> TurnedTiles() {
    return {{0.25, 1.0 / 6, kBlue}, {0.75, 1.0 / 6, kCyan},   {0.25, 0.5, kGreen},
            {0.75, 0.5, kMagenta},  {0.25, 5.0 / 6, kRed},    {0.75, 5.0 / 6, kYellow}};
}

void ExpectProbes(const QImage& image, const std::vector<Probe>& probes) {
    for (const Probe& probe : probes) {
        const int x = std::min(image.width() - 1, int(probe.x * image.width()));
        const int y = std::min(image.height() - 1, int(probe.y * image.height()));
        const QColor seen = image.pixelColor(x, y);
        EXPECT_TRUE(Near(seen, probe.colour)) << "at " << x << "," << y << " " << seen.name().toStdString()
                                              << " for " << probe.colour.name().toStdString();
    }
}

struct Picture {
    const char* file;
    QSize upright;
    std::vector<Probe> probes;
};

std::vector<Picture> Pictures() {
    const std::vector<Probe> quad = Quarters(kRed, kGreen, kBlue, kYellow);
    return {
        {"photo.heic", {160, 120}, quad},
        {"photo.heif", {160, 120}, quad},
        {"grid.heic", {120, 180}, TurnedTiles()},
        {"photo.avif", {160, 120}, quad},
        {"deep.avif", {160, 120}, quad},
        {"grid.avif", {128, 192}, TurnedTiles()},
        {"mirrored.avif", {160, 120}, Quarters(kGreen, kRed, kYellow, kBlue)},
        {"photo.webp", {160, 120}, quad},
        {"lossless.webp", {160, 120}, quad},
        {"photo.jxl", {160, 120}, quad},
        {"container.jxl", {160, 120}, quad},
        {"turned.jxl", {120, 160}, Quarters(kBlue, kRed, kYellow, kGreen)},
        // The PRVW box's JPEG, not the grey one of the THMB box.
        {"preview.cr3", {320, 240}, quad},
    };
}

TEST(ImageDecoderTest, EachPictureDecodesWholeUprightWithItsColours) {
    for (const Picture& picture : Pictures()) {
        SCOPED_TRACE(picture.file);
        QSize upright;
        const QImage image = CImageDecoder::Read(QString::fromStdString(Format(picture.file)), QByteArray(), nullptr,
                                                 &upright);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(upright, picture.upright);
        EXPECT_EQ(image.size(), picture.upright);
        ExpectProbes(image, picture.probes);
    }
}

TEST(ImageDecoderTest, EachPictureMakesAThumbnailOfItsShapeAndColours) {
    for (const Picture& picture : Pictures()) {
        SCOPED_TRACE(picture.file);
        // The extension the volume gives it, in upper case as a FAT volume often does.
        std::string extension = std::string(std::strrchr(picture.file, '.'));
        for (char& c : extension) c = char(std::toupper(static_cast<unsigned char>(c)));
        const QImage thumbnail =
            CThumbnailWorker::LoadThumbnailImage(QString::fromStdString(Format(picture.file)), extension);
        ASSERT_FALSE(thumbnail.isNull());
        EXPECT_EQ(thumbnail.size(), CThumbnailWorker::ThumbnailSize(picture.upright.width(), picture.upright.height()));
        ExpectProbes(thumbnail, picture.probes);
    }
}

TEST(ImageDecoderTest, ThePreviewSizeIsChosenFromTheUprightSize) {
    // A chooser that halves each side, as the preview fits a photo to its window.
    for (const char* file : {"grid.heic", "turned.jxl", "grid.avif", "preview.cr3", "photo.webp"}) {
        SCOPED_TRACE(file);
        QSize seen;
        const QImage image = CImageDecoder::Read(QString::fromStdString(Format(file)), QByteArray(),
                                                 [&seen](const QSize& upright) {
                                                     seen = upright;
                                                     return upright / 2;
                                                 });
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), seen / 2);
    }
}

TEST(ImageDecoderTest, TheFirstBytesChooseTheDecoder) {
    auto ftyp = [](const char* major, std::vector<const char*> compatible) {
        QByteArray box;
        const int size = 16 + 4 * int(compatible.size());
        box.append(char(0)).append(char(0)).append(char(0)).append(char(size));
        box.append("ftyp").append(major, 4).append(QByteArray(4, '\0'));
        for (const char* brand : compatible) box.append(brand, 4);
        return box + QByteArray(32, '\0');
    };
    struct Case {
        const char* what;
        QByteArray head;
        CImageDecoder::Kind kind;
    };
    const Case cases[] = {
        {"an iPhone's HEIC", ftyp("heic", {"mif1", "heic"}), CImageDecoder::kHeif},
        {"a HEIF of any codec", ftyp("mif1", {"mif1", "miaf"}), CImageDecoder::kHeif},
        {"a burst", ftyp("msf1", {"msf1"}), CImageDecoder::kHeif},
        {"a still in a compatible brand only", ftyp("miaf", {"miaf", "heix"}), CImageDecoder::kHeif},
        {"AVIF", ftyp("avif", {"avif", "mif1", "miaf"}), CImageDecoder::kHeif},
        {"an AVIF sequence", ftyp("avis", {"avis"}), CImageDecoder::kHeif},
        {"a CR3", ftyp("crx ", {"crx ", "isom"}), CImageDecoder::kCr3},
        {"an MP4 video", ftyp("isom", {"isom", "mp41"}), CImageDecoder::kQtImage},
        {"a QuickTime video", ftyp("qt  ", {"qt  "}), CImageDecoder::kQtImage},
        {"a brand past the box", ftyp("isom", {}) .replace(16, 4, "heic"), CImageDecoder::kQtImage},
        {"a bare JPEG XL codestream", QByteArray("\xFF\x0A\xF8\x1F", 4) + QByteArray(16, '\0'), CImageDecoder::kJpegXl},
        {"the JPEG XL container", QByteArray("\0\0\0\x0CJXL \x0D\x0A\x87\x0A", 12) + QByteArray(16, '\0'),
         CImageDecoder::kJpegXl},
        {"a JPEG", QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(16, '\0'), CImageDecoder::kQtImage},
        {"a WebP", QByteArray("RIFF\x10\0\0\0WEBPVP8 ", 16), CImageDecoder::kQtImage},
        {"nothing", QByteArray(), CImageDecoder::kQtImage},
        {"a box too short for its brands", QByteArray("\0\0\0\x0C" "ftypheic", 12), CImageDecoder::kQtImage},
    };
    for (const Case& c : cases) EXPECT_EQ(CImageDecoder::KindOf(c.head), c.kind) << c.what;
    for (const Picture& picture : Pictures()) {
        const CImageDecoder::Kind kind = CImageDecoder::KindOf(Bytes(picture.file).left(4096));
        const std::string name = picture.file;
        const CImageDecoder::Kind expected = name.find(".jxl") != std::string::npos    ? CImageDecoder::kJpegXl
                                             : name.find(".cr3") != std::string::npos  ? CImageDecoder::kCr3
                                             : name.find(".webp") != std::string::npos ? CImageDecoder::kQtImage
                                                                                       : CImageDecoder::kHeif;
        EXPECT_EQ(kind, expected) << name;
    }
}

// A HEIF file's own thumbnail stands in for the photo where it is at least the size wanted and
// of the photo's shape: the grey thumbnail of thumbed.heic makes its 80 x 60 thumbnail, the
// photo its preview; the thumbnail of another shape in oddthumb.heic is never used.
TEST(ImageDecoderTest, AHeifThumbnailOfThePhotosShapeServesSmallSizes) {
    const QColor grey(128, 128, 128);
    struct Case {
        const char* file;
        QSize wanted;
        QColor topLeft;
    };
    const Case cases[] = {
        {"thumbed.heic", {80, 60}, grey},     {"thumbed.heic", {160, 120}, grey},
        {"thumbed.heic", {161, 121}, kRed},   {"thumbed.heic", {640, 480}, kRed},
        {"oddthumb.heic", {80, 60}, kRed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " at " + std::to_string(c.wanted.width()));
        QSize upright;
        const QImage image = CImageDecoder::Read(QString::fromStdString(Format(c.file)), QByteArray(),
                                                 [&c](const QSize&) { return c.wanted; }, &upright);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(upright, QSize(640, 480));
        EXPECT_EQ(image.size(), c.wanted);
        EXPECT_TRUE(Near(image.pixelColor(image.width() / 4, image.height() / 4), c.topLeft));
    }
    EXPECT_TRUE(Near(CThumbnailWorker::LoadThumbnailImage(QString::fromStdString(Format("thumbed.heic")), ".HEIC")
                         .pixelColor(20, 15),
                     grey));
}

// What the window shows today for a picture it cannot read: no thumbnail (the row keeps its
// type icon) and no image page.
TEST(ImageDecoderTest, DamagedFilesAndPicturesPastTheLimitGiveNoPicture) {
    for (const char* file : {"damaged.heic", "damaged.avif", "damaged.webp", "damaged.jxl", "damaged.cr3", "huge.heic",
                             "huge.jxl", "make_formats.sh", "no such file.heic"}) {
        SCOPED_TRACE(file);
        QSize upright(1, 1);
        EXPECT_TRUE(CImageDecoder::Read(QString::fromStdString(Format(file)), QByteArray(), nullptr, &upright).isNull());
        EXPECT_TRUE(upright.isEmpty());
        EXPECT_TRUE(CThumbnailWorker::LoadThumbnailImage(QString::fromStdString(Format(file)), ".HEIC").isNull());
    }
}

// Every picture cut at many lengths and with bytes overwritten here and there: each decoder
// either gives a picture of a sane size or none, and never crashes (the tests run under
// AddressSanitizer).
TEST(ImageDecoderTest, CutAndOverwrittenFilesNeverCrash) {
    std::mt19937 random(20240607);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("damaged_picture.bin"));
    for (const Picture& picture : Pictures()) {
        SCOPED_TRACE(picture.file);
        const QByteArray whole = Bytes(picture.file);
        ASSERT_FALSE(whole.isEmpty());
        std::vector<QByteArray> variants;
        for (int cut = 1; cut < 16; ++cut) variants.push_back(whole.left(whole.size() * cut / 16));
        for (int round = 0; round < 24; ++round) {
            QByteArray changed = whole;
            for (int i = 0; i < 4; ++i) changed[int(random() % uint32_t(changed.size()))] = char(random());
            variants.push_back(changed);
        }
        for (const QByteArray& bytes : variants) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(bytes);
            file.close();
            QSize upright;
            const QImage image = CImageDecoder::Read(path, QByteArray(), nullptr, &upright);
            if (!image.isNull()) {
                EXPECT_EQ(image.size(), upright);
                EXPECT_LE(int64_t(upright.width()) * upright.height(), CImageDecoder::kMaxPixels);
            }
        }
    }
}

TEST(Cr3PreviewTest, ThePreviewBoxComesFirstThenTheOtherJpegsInFileOrder) {
    const QByteArray bytes = Bytes("preview.cr3");
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData());
    const std::vector<CCr3Preview::Range> jpegs = CCr3Preview::JpegCandidates(data, size_t(bytes.size()));
    ASSERT_EQ(jpegs.size(), 2u);
    const size_t prvw = size_t(bytes.indexOf("PRVW"));
    const size_t thmb = size_t(bytes.indexOf("THMB"));
    // The preview's JPEG follows its 24-byte header and runs to the end of its 'uuid' box,
    // where 'mdat' begins.
    EXPECT_EQ(jpegs[0].offset, prvw - 4 + 24);
    EXPECT_EQ(jpegs[0].offset + jpegs[0].length, size_t(bytes.indexOf("mdat")) - 4);
    // Then the thumbnail's (16 bytes of header), to the end of what was read.
    EXPECT_EQ(jpegs[1].offset, thmb - 4 + 24);
    EXPECT_EQ(jpegs[1].offset + jpegs[1].length, size_t(bytes.size()));

    // Without its PRVW box the thumbnail's grey JPEG is shown.
    QByteArray renamed = bytes;
    renamed.replace(int(prvw), 4, "XXXX");
    QTemporaryDir folder;
    const std::string path = folder.filePath(QStringLiteral("no_preview.cr3")).toStdString();
    {
        QFile file(QString::fromStdString(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(renamed);
    }
    const QImage grey = CImageDecoder::Read(QString::fromStdString(path), QByteArray(), nullptr);
    ASSERT_EQ(grey.size(), QSize(160, 120));
    EXPECT_TRUE(Near(grey.pixelColor(80, 60), QColor(128, 128, 128)));
}

TEST(Cr3PreviewTest, HostileBoxesEndTheSearchWithinTheBytes) {
    auto be32 = [](uint32_t v) {
        QByteArray bytes(4, '\0');
        for (int i = 0; i < 4; ++i) bytes[i] = char(v >> (24 - 8 * i));
        return bytes;
    };
    const QByteArray jpeg("\xFF\xD8\xFF\xE0jpeg", 8);
    struct Case {
        const char* what;
        QByteArray bytes;
        std::vector<size_t> offsets;
    };
    const QByteArray ftyp = be32(16) + "ftypcrx " + be32(1);
    const Case cases[] = {
        {"a box of size 0 runs to the end", ftyp + be32(0) + "uuid" + QByteArray(16, 'u') + "PRVW" + jpeg, {44}},
        {"a 64-bit size past the bytes", ftyp + be32(1) + "uuid" + QByteArray(8, '\xFF') + QByteArray(16, 'u') + "PRVW" + jpeg,
         {52}},
        {"a size smaller than its header", ftyp + be32(4) + "uuid" + "PRVW" + jpeg, {28}},
        {"a size past the bytes", ftyp + be32(0x7FFFFFFF) + "uuid" + QByteArray(16, 'u') + "PRVW" + jpeg, {44}},
        {"PRVW without a JPEG", ftyp + be32(28) + "uuid" + QByteArray(16, 'u') + "PRVW", {}},
        {"nothing", QByteArray(), {}},
        {"a JPEG start cut short", ftyp + QByteArray("\xFF\xD8", 2), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto* data = reinterpret_cast<const uint8_t*>(c.bytes.constData());
        std::vector<size_t> offsets;
        for (const CCr3Preview::Range& range : CCr3Preview::JpegCandidates(data, size_t(c.bytes.size()))) {
            EXPECT_LE(range.offset + range.length, size_t(c.bytes.size()));
            offsets.push_back(range.offset);
        }
        // A preview found first is not listed again among the others.
        EXPECT_EQ(offsets, c.offsets);
    }
    // Many JPEG starts: only the first few are tried.
    QByteArray many = ftyp;
    for (int i = 0; i < 100; ++i) many += jpeg;
    EXPECT_EQ(CCr3Preview::JpegCandidates(reinterpret_cast<const uint8_t*>(many.constData()), size_t(many.size())).size(),
              size_t(CCr3Preview::kMaxOtherJpegs));
}

}  // namespace
