#pragma once
#include <QByteArray>
#include <QImage>
#include <QSize>

#include "ui/controls/CImageDecoder.h"

// HEIC, HEIF and AVIF pictures through libheif (its HEVC decoder libde265, its AV1 decoders
// dav1d and aom). The primary image is shown: a tiled one (a phone's grid of 512 x 512
// tiles) composed whole and cropped to its size, turned and mirrored as its 'irot' and
// 'imir' properties say (libheif applies them unless told not to), a 10-bit one brought to
// 8 bits. Where the size wanted is no larger than the file's own thumbnail of the same
// shape, the thumbnail is decoded instead of the photo.
class CHeifImage {
public:
    // `bytes` is the whole file. Null on any failure, and for an image of more than
    // CImageDecoder::kMaxPixels pixels (refused before it is decoded).
    static QImage Decode(const QByteArray& bytes, const CImageDecoder::SizeChooser& choose, QSize* upright);
};
