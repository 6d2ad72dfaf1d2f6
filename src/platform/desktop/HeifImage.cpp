/*
 * Recognises HEIC files by their brands and decodes the primary image into a QImage that owns its
 * pixels. decodeHeicImage goes through openPrimary, which refuses other brands before libheif
 * parses the file, then checks the size, decodes, copies the pixels and attaches the colour space
 * found by colorSpaceOf. Each libheif object sits in a unique_ptr with its own deleter, so an
 * early return releases what was made so far. Failures come back as a null image.
 */
#include "platform/desktop/HeifImage.h"

#include <QColorSpace>

#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

namespace pellum::platform {
namespace {

struct ContextDeleter {
    void operator()(heif_context *c) const { heif_context_free(c); }
};
struct HandleDeleter {
    void operator()(heif_image_handle *h) const { heif_image_handle_release(h); }
};
struct ImageDeleter {
    void operator()(heif_image *i) const { heif_image_release(i); }
};
struct OptionsDeleter {
    void operator()(heif_decoding_options *o) const { heif_decoding_options_free(o); }
};
struct NclxDeleter {
    void operator()(heif_color_profile_nclx *n) const { heif_nclx_color_profile_free(n); }
};

const uint8_t *bytesOf(const QByteArray &bytes)
{
    return reinterpret_cast<const uint8_t *>(bytes.constData());
}

// The context and the primary image's handle; the bytes must outlive both.
struct Primary {
    // Members are destroyed in reverse order, so the handle is released before the context it came
    // from; keep the context first.
    std::unique_ptr<heif_context, ContextDeleter> context;
    std::unique_ptr<heif_image_handle, HandleDeleter> handle;
};

std::optional<Primary> openPrimary(const QByteArray &bytes)
{
    if (!isHeicImage(bytes))
        return std::nullopt;
    Primary p;
    p.context.reset(heif_context_alloc());
    if (!p.context)
        return std::nullopt;
    if (heif_context_read_from_memory_without_copy(p.context.get(), bytes.constData(), size_t(bytes.size()), nullptr)
            .code
        != heif_error_Ok)
        return std::nullopt;
    heif_image_handle *handle = nullptr;
    if (heif_context_get_primary_image_handle(p.context.get(), &handle).code != heif_error_Ok || !handle)
        return std::nullopt;
    p.handle.reset(handle);
    return p;
}

// An invalid QColorSpace stands for a profile that is absent, unreadable or not one of those
// handled here; the image then stays untagged.
QColorSpace colorSpaceOf(heif_image_handle *handle)
{
    switch (heif_image_handle_get_color_profile_type(handle)) {
    case heif_color_profile_type_prof:
    case heif_color_profile_type_rICC: {
        const size_t size = heif_image_handle_get_raw_color_profile_size(handle);
        // The size comes from the file, so it is limited to 16 MiB before a buffer of that size is
        // allocated.
        if (size == 0 || size > (16u << 20))
            return {};
        QByteArray icc(qsizetype(size), Qt::Uninitialized);
        if (heif_image_handle_get_raw_color_profile(handle, icc.data()).code != heif_error_Ok)
            return {};
        return QColorSpace::fromIccProfile(icc);
    }
    case heif_color_profile_type_nclx: {
        heif_color_profile_nclx *raw = nullptr;
        if (heif_image_handle_get_nclx_color_profile(handle, &raw).code != heif_error_Ok || !raw)
            return {};
        const std::unique_ptr<heif_color_profile_nclx, NclxDeleter> nclx(raw);
        // Phones write Display P3 or sRGB primaries with the sRGB curve.
        if (nclx->transfer_characteristics != heif_transfer_characteristic_IEC_61966_2_1)
            return {};
        if (nclx->color_primaries == heif_color_primaries_SMPTE_EG_432_1)
            return QColorSpace(QColorSpace::DisplayP3);
        if (nclx->color_primaries == heif_color_primaries_ITU_R_BT_709_5)
            return QColorSpace(QColorSpace::SRgb);
        return {};
    }
    default:
        return {};
    }
}

} // namespace

// The 16 bytes hold the box's size, its type at byte 4, the main brand and the minor version.
bool isHeicImage(const QByteArray &bytes)
{
    // The file type box comes first and names the brands.
    if (bytes.size() < 16 || std::memcmp(bytes.constData() + 4, "ftyp", 4) != 0)
        return false;
    // The brands are looked for in the first 4096 bytes only, which also keeps the length within
    // an int.
    const int length = int(std::min<qsizetype>(bytes.size(), 4096));
    const heif_brand2 brand = heif_read_main_brand(bytesOf(bytes), length);
    if (brand == heif_fourcc_to_brand("heic") || brand == heif_fourcc_to_brand("heix"))
        return true;
    // mif1 names the general image container, whatever the codec, so it counts only with heic
    // among the compatible brands. The comparison with 1 matters: libheif reports errors as
    // negative numbers, which would pass as true.
    return brand == heif_fourcc_to_brand("mif1") && heif_has_compatible_brand(bytesOf(bytes), length, "heic") == 1;
}

QImage decodeHeicImage(const QByteArray &bytes, qint64 maxPixels)
{
    const std::optional<Primary> primary = openPrimary(bytes);
    if (!primary)
        return {};
    heif_image_handle *handle = primary->handle.get();
    const qint64 shownWidth = heif_image_handle_get_width(handle);
    const qint64 shownHeight = heif_image_handle_get_height(handle);
    // Checked before decoding, so an image that is too large never has its pixels allocated. The
    // product is taken in 64 bits: 50000 by 50000 is 2,500,000,000, more than an int holds.
    if (shownWidth < 1 || shownHeight < 1 || shownWidth * shownHeight > maxPixels)
        return {};
    const bool alpha = heif_image_handle_has_alpha_channel(handle) != 0;
    const std::unique_ptr<heif_decoding_options, OptionsDeleter> options(heif_decoding_options_alloc());
    if (!options)
        return {};
    // Rotation and mirroring of the file are applied: the result is upright.
    options->ignore_transformations = 0;
    heif_image *raw = nullptr;
    if (heif_decode_image(handle, &raw, heif_colorspace_RGB,
            alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get())
            .code
        != heif_error_Ok
        || !raw)
        return {};
    const std::unique_ptr<heif_image, ImageDeleter> image(raw);
    // The size is read again from the decoded image, because the view below must describe the
    // plane as it is, not as the handle announced it.
    const int w = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int h = heif_image_get_height(image.get(), heif_channel_interleaved);
    int stride = 0;
    const uint8_t *plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    // Rows may be padded but not shorter than their pixels: 101 RGB pixels need 303 bytes, so a
    // stride of 304 passes and 300 does not.
    if (!plane || w < 1 || h < 1 || stride < w * (alpha ? 4 : 3))
        return {};
    const QImage view(plane, w, h, stride, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    // A deep copy: the plane goes with the decoded image.
    QImage out = view.copy();
    // A copy that could not be allocated is null.
    if (out.isNull())
        return {};
    // This only tags the image; the pixel values are not converted. The handle is still valid here
    // because primary lives to the end of the function.
    const QColorSpace space = colorSpaceOf(handle);
    if (space.isValid())
        out.setColorSpace(space);
    return out;
}

} // namespace pellum::platform
