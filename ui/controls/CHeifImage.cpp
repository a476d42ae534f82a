#include "ui/controls/CHeifImage.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

struct ContextFree {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleRelease {
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageRelease {
    void operator()(heif_image* image) const { heif_image_release(image); }
};
struct OptionsFree {
    void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};
using Context = std::unique_ptr<heif_context, ContextFree>;
using Handle = std::unique_ptr<heif_image_handle, HandleRelease>;
using Image = std::unique_ptr<heif_image, ImageRelease>;

// The library's decoders are registered once for the process and stay registered.
void InitialiseOnce() {
    static const bool initialised = heif_init(nullptr).code == heif_error_Ok;
    (void)initialised;
}

// The size of an image as decoded, turned and cropped; empty when it is none or too large.
QSize SizeOf(const heif_image_handle* handle) {
    const int width = heif_image_handle_get_width(handle);
    const int height = heif_image_handle_get_height(handle);
    if (width <= 0 || height <= 0 || int64_t(width) * height > CImageDecoder::kMaxPixels) return QSize();
    return QSize(width, height);
}

// The smallest thumbnail of the image's shape that is at least `wanted`; null when none is.
Handle ThumbnailFor(heif_image_handle* primary, const QSize& own, const QSize& wanted) {
    const int count = heif_image_handle_get_number_of_thumbnails(primary);
    if (count <= 0 || count > 16 || !wanted.isValid() || wanted.isEmpty()) return nullptr;
    std::vector<heif_item_id> ids(size_t(count), 0);
    const int listed = heif_image_handle_get_list_of_thumbnail_IDs(primary, ids.data(), count);
    Handle best;
    QSize bestSize;
    for (int i = 0; i < listed && i < count; ++i) {
        heif_image_handle* thumbnail = nullptr;
        if (heif_image_handle_get_thumbnail(primary, ids[size_t(i)], &thumbnail).code != heif_error_Ok) continue;
        Handle held(thumbnail);
        const QSize size = SizeOf(thumbnail);
        // Turned as the photo is and of its shape to within a pixel of the thumbnail's size,
        // so that no thumbnail turned or cropped otherwise stands in for it.
        const bool sameShape = !size.isEmpty() &&
                               std::abs(int64_t(size.width()) * own.height() - int64_t(size.height()) * own.width()) <=
                                   std::max<int64_t>(own.width(), own.height());
        if (!sameShape || size.width() < wanted.width() || size.height() < wanted.height()) continue;
        if (!best || size.width() < bestSize.width()) {
            best = std::move(held);
            bestSize = size;
        }
    }
    return best;
}

// 8-bit RGB(A) pixels of the handle's image, turned as it says; null on failure.
QImage DecodeHandle(const heif_image_handle* handle) {
    const bool alpha = heif_image_handle_has_alpha_channel(handle) != 0;
    std::unique_ptr<heif_decoding_options, OptionsFree> options(heif_decoding_options_alloc());
    if (!options) return QImage();
    options->ignore_transformations = 0;  // the default, said here: irot, imir and clap applied
    options->convert_hdr_to_8bit = 1;
    heif_image* decoded = nullptr;
    const heif_error error = heif_decode_image(handle, &decoded, heif_colorspace_RGB,
                                               alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                                               options.get());
    Image image(decoded);
    if (error.code != heif_error_Ok || !image) return QImage();
    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    int stride = 0;
    const uint8_t* pixels = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    if (pixels == nullptr || width <= 0 || height <= 0 || stride < width * (alpha ? 4 : 3)) return QImage();
    // Copied out of the library's image before it is released.
    return QImage(pixels, width, height, stride, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888).copy();
}

}  // namespace

QImage CHeifImage::Decode(const QByteArray& bytes, const CImageDecoder::SizeChooser& choose, QSize* upright) {
    InitialiseOnce();
    Context context(heif_context_alloc());
    if (!context) return QImage();
    // Each side of every image, tiles included, is checked against the limit as the file is read.
    heif_context_set_maximum_image_size_limit(context.get(), CImageDecoder::kMaxSide);
    if (heif_context_read_from_memory_without_copy(context.get(), bytes.constData(), size_t(bytes.size()), nullptr)
            .code != heif_error_Ok)
        return QImage();
    heif_image_handle* primary = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &primary).code != heif_error_Ok) return QImage();
    const Handle held(primary);
    const QSize own = SizeOf(primary);
    if (own.isEmpty()) return QImage();
    const QSize wanted = choose ? choose(own) : QSize();
    const Handle thumbnail = ThumbnailFor(primary, own, wanted);
    const QImage image = DecodeHandle(thumbnail ? thumbnail.get() : primary);
    if (image.isNull()) return QImage();
    if (upright != nullptr) *upright = own;
    // A photo whose decoded size differs from the size it states is scaled to it, as is a thumbnail.
    return CImageDecoder::ScaledTo(image, wanted.isValid() && !wanted.isEmpty() ? wanted : own);
}
