#include "ui/controls/CImageDecoder.h"

#include <jxl/decode.h>

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <algorithm>
#include <cstring>

#include "ui/controls/CCr3Preview.h"
#include "ui/controls/CHeifImage.h"
#include "ui/controls/CJxlImage.h"

namespace {

// The first bytes that decide a file's kind: an ISO base media file's 'ftyp' box with its
// brands fits in them.
constexpr qint64 kHeadBytes = 4096;

uint32_t BigEndian32(const QByteArray& bytes, int at) {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData()) + at;
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// The brands of still images that libheif reads: HEVC-coded (HEIC), any codec (HEIF, which
// a phone writes as HEVC too) and AV1-coded (AVIF).
bool IsStillImageBrand(const char* brand) {
    static const char* const kBrands[] = {"heic", "heix", "heim", "heis", "hevc", "hevx",
                                          "mif1", "msf1", "avif", "avis"};
    return std::any_of(std::begin(kBrands), std::end(kBrands),
                       [brand](const char* known) { return std::memcmp(brand, known, 4) == 0; });
}

// The whole file, when it is not larger than `limit`; an empty array otherwise.
QByteArray ReadWhole(const QString& path, uint64_t limit) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() <= 0 || uint64_t(file.size()) > limit) return QByteArray();
    QByteArray bytes = file.readAll();
    return bytes.size() == file.size() ? bytes : QByteArray();
}

bool TurnedBy(const QImageReader& reader) { return reader.transformation() & QImageIOHandler::TransformationRotate90; }

// A picture Qt reads, from `reader` set up on its file or bytes: decoded at the size chosen
// (scaled by the reader itself where the format can, a JPEG's decoder at a fraction of its
// size), then turned upright.
QImage ReadFromReader(QImageReader& reader, const CImageDecoder::SizeChooser& choose, QSize* upright) {
    reader.setAutoTransform(true);
    QSize stored = reader.size();
    if (stored.isValid() && !stored.isEmpty()) {
        const bool turned = TurnedBy(reader);
        const QSize own = turned ? stored.transposed() : stored;
        const QSize wanted = choose ? choose(own) : QSize();
        // The size as stored: the turn upright comes after the scaling.
        if (wanted.isValid() && !wanted.isEmpty() && wanted != own)
            reader.setScaledSize(turned ? wanted.transposed() : wanted);
        QImage image = reader.read();
        if (image.isNull() || image.size().isEmpty()) return QImage();
        if (upright != nullptr) *upright = own;
        return image;
    }
    // A format that tells its size only once read (small images in practice).
    QImage image = reader.read();
    if (image.isNull() || image.size().isEmpty()) return QImage();
    if (upright != nullptr) *upright = image.size();
    return CImageDecoder::ScaledTo(image, choose ? choose(image.size()) : QSize());
}

}  // namespace

CImageDecoder::Kind CImageDecoder::KindOf(const QByteArray& head) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(head.constData());
    const JxlSignature jxl = JxlSignatureCheck(bytes, size_t(head.size()));
    if (jxl == JXL_SIG_CODESTREAM || jxl == JXL_SIG_CONTAINER) return kJpegXl;
    if (head.size() < 16 || std::memcmp(head.constData() + 4, "ftyp", 4) != 0) return kQtImage;
    // The major brand, then the compatible ones, as far as the box and the bytes read go.
    const int end = int(std::min<int64_t>(BigEndian32(head, 0), head.size()));
    bool still = false;
    for (int at = 8; at + 4 <= std::max(end, 12); at = at == 8 ? 16 : at + 4) {
        const char* brand = head.constData() + at;
        if (std::memcmp(brand, "crx ", 4) == 0) return kCr3;
        still = still || IsStillImageBrand(brand);
    }
    return still ? kHeif : kQtImage;
}

QImage CImageDecoder::Read(const QString& path, const QByteArray& format, const SizeChooser& choose, QSize* upright) {
    if (upright != nullptr) *upright = QSize();
    // A decoder that throws (a failed allocation) leaves the picture unread, like any failure.
    try {
        QByteArray head;
        {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) return QImage();
            head = file.read(kHeadBytes);
        }
        switch (KindOf(head)) {
            case kHeif: {
                const QByteArray bytes = ReadWhole(path, kMaxFileBytes);
                return bytes.isEmpty() ? QImage() : CHeifImage::Decode(bytes, choose, upright);
            }
            case kJpegXl: {
                const QByteArray bytes = ReadWhole(path, kMaxFileBytes);
                return bytes.isEmpty() ? QImage() : CJxlImage::Decode(bytes, choose, upright);
            }
            case kCr3:
                return ReadCr3Preview(path, choose, upright);
            case kQtImage:
                break;
        }
        return ReadWithQt(path, format, choose, upright);
    } catch (...) {
        if (upright != nullptr) *upright = QSize();
        return QImage();
    }
}

QImage CImageDecoder::ReadWithQt(const QString& path, const QByteArray& format, const SizeChooser& choose,
                                 QSize* upright) {
    // Icons have no signature a reader trusts: the found file's extension says what it is.
    if (!format.isEmpty()) {
        QImageReader reader(path, format);
        reader.setDecideFormatFromContent(false);
        QImage image = ReadFromReader(reader, choose, upright);
        if (!image.isNull()) return image;
    }
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    return ReadFromReader(reader, choose, upright);
}

QImage CImageDecoder::ReadCr3Preview(const QString& path, const SizeChooser& choose, QSize* upright) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QImage();
    const QByteArray bytes = file.read(qint64(kCr3SearchBytes));
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData());
    // The preview first; where it does not decode, the next JPEG found.
    for (const CCr3Preview::Range& jpeg : CCr3Preview::JpegCandidates(data, size_t(bytes.size()))) {
        QByteArray embedded = QByteArray::fromRawData(bytes.constData() + jpeg.offset, qsizetype(jpeg.length));
        QBuffer buffer(&embedded);
        if (!buffer.open(QIODevice::ReadOnly)) continue;
        QImageReader reader(&buffer, "jpeg");
        reader.setDecideFormatFromContent(false);
        QImage image = ReadFromReader(reader, choose, upright);
        if (!image.isNull()) return image;
    }
    return QImage();
}

QImage CImageDecoder::ScaledTo(const QImage& image, const QSize& size) {
    if (image.isNull() || !size.isValid() || size.isEmpty() || size == image.size()) return image;
    return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}
