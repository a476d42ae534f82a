#pragma once
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <cstdint>
#include <functional>

// The one place where the window turns a picture file into pixels: the thumbnails and the
// preview both read through it, on their workers, never on the UI thread. The file's first
// bytes decide how it is read:
//  - HEIC, HEIF and AVIF (an ISO base media file whose brands name a still image) through
//    libheif: the primary image, a tiled one composed whole, turned and mirrored as its
//    properties say;
//  - JPEG XL (a bare codestream or its container) through libjxl;
//  - Canon's CR3 through the JPEG preview it carries (the raw data is never decoded);
//  - everything else (JPEG, PNG, WebP, ...) through Qt's image readers, turned upright as
//    its Exif orientation says.
// Every file is untrusted: pictures above kMaxPixels, or files the memory decoders would
// read above kMaxFileBytes, give no image, and so does any failure of a decoder.
class CImageDecoder {
public:
    // A 48-megapixel phone photo fits; decoded as 8-bit RGBA it takes 200 MB.
    static constexpr int64_t kMaxPixels = 50000000;
    // No side of a HEIF image (or of a tile of one) above this.
    static constexpr int kMaxSide = 16384;
    // HEIF and JPEG XL files are read whole into memory up to this size.
    static constexpr uint64_t kMaxFileBytes = 67108864;
    // The JPEG preview of a CR3 is looked for in its first bytes only.
    static constexpr uint64_t kCr3SearchBytes = 8388608;

    enum Kind { kQtImage, kHeif, kJpegXl, kCr3 };

    // Given the picture's upright size, the size to decode it at (an invalid size: its own).
    using SizeChooser = std::function<QSize(const QSize& upright)>;

    // The picture in `path`, upright, at the size `choose` gives; a null image when there is
    // none. `format` ("ico") names the Qt format of a file whose content does not tell it;
    // the content decides when that fails. `upright`, when given, receives the picture's
    // own size, turned upright (empty without an image).
    static QImage Read(const QString& path, const QByteArray& format, const SizeChooser& choose,
                       QSize* upright = nullptr);
    // How a file starting with `head` is read.
    static Kind KindOf(const QByteArray& head);
    // `image` scaled to `size` (as it is when the size is invalid or its own).
    static QImage ScaledTo(const QImage& image, const QSize& size);

private:
    static QImage ReadWithQt(const QString& path, const QByteArray& format, const SizeChooser& choose,
                             QSize* upright);
    static QImage ReadCr3Preview(const QString& path, const SizeChooser& choose, QSize* upright);
};
