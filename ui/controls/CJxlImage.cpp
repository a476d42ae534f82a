#include "ui/controls/CJxlImage.h"

#include <jxl/decode.h>
#include <jxl/decode_cxx.h>

#include <vector>

QImage CJxlImage::Decode(const QByteArray& bytes, const CImageDecoder::SizeChooser& choose, QSize* upright) {
    const JxlDecoderPtr decoder = JxlDecoderMake(nullptr);
    if (!decoder) return QImage();
    JxlDecoder* d = decoder.get();
    if (JxlDecoderSubscribeEvents(d, JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE) != JXL_DEC_SUCCESS) return QImage();
    JxlDecoderSetKeepOrientation(d, JXL_FALSE);  // the default, said here: turned upright
    if (JxlDecoderSetInput(d, reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())) !=
        JXL_DEC_SUCCESS)
        return QImage();
    JxlDecoderCloseInput(d);
    const JxlPixelFormat format = {4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    QSize own;
    QImage image;
    // Each turn of the loop moves the decoder on to its next event; input that ends early or
    // is not a picture ends in an error, and the whole input was given at once.
    for (;;) {
        const JxlDecoderStatus status = JxlDecoderProcessInput(d);
        if (status == JXL_DEC_BASIC_INFO) {
            JxlBasicInfo info;
            if (JxlDecoderGetBasicInfo(d, &info) != JXL_DEC_SUCCESS) return QImage();
            if (info.xsize == 0 || info.ysize == 0 || uint64_t(info.xsize) * info.ysize > uint64_t(CImageDecoder::kMaxPixels))
                return QImage();
            // The sizes are those before the turn; orientations 5 to 8 turn by a quarter.
            own = QSize(int(info.xsize), int(info.ysize));
            if (info.orientation >= JXL_ORIENT_TRANSPOSE) own.transpose();
        } else if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
            size_t needed = 0;
            if (own.isEmpty() || JxlDecoderImageOutBufferSize(d, &format, &needed) != JXL_DEC_SUCCESS) return QImage();
            image = QImage(own, QImage::Format_RGBA8888);
            if (image.isNull() || size_t(image.sizeInBytes()) != needed ||
                size_t(image.bytesPerLine()) != size_t(own.width()) * 4)
                return QImage();
            if (JxlDecoderSetImageOutBuffer(d, &format, image.bits(), needed) != JXL_DEC_SUCCESS) return QImage();
        } else if (status == JXL_DEC_FULL_IMAGE) {
            break;  // the first frame is the picture shown
        } else {
            return QImage();  // an error, input that ends too early, or no picture at all
        }
    }
    if (image.isNull()) return QImage();
    if (upright != nullptr) *upright = own;
    return CImageDecoder::ScaledTo(image, choose ? choose(own) : QSize());
}
