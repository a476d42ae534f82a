#pragma once
#include <QByteArray>
#include <QImage>
#include <QSize>

#include "ui/controls/CImageDecoder.h"

// JPEG XL pictures, a bare codestream or its container, through libjxl: the first frame (an
// animation's first picture, its layers merged) as 8-bit RGBA, turned upright as the
// codestream's orientation says (libjxl does it unless told to keep the orientation).
class CJxlImage {
public:
    // `bytes` is the whole file. Null on any failure, and for an image of more than
    // CImageDecoder::kMaxPixels pixels (refused once its header is read, before any pixel).
    static QImage Decode(const QByteArray& bytes, const CImageDecoder::SizeChooser& choose, QSize* upright);
};
