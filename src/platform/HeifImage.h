#pragma once

// HEIF/HEIC stills (the photos of many phones), which Qt's readers do not
// decode, through libheif.

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <optional>

namespace pellum::platform {

// True for an HEIF file whose images are HEVC-coded stills: the brands
// "heic" or "heix", or the generic "mif1" that lists "heic" as compatible.
bool isHeicImage(const QByteArray &bytes);

// The primary image's size as shown (rotation and mirroring applied), read
// from the header without decoding a pixel; nothing for a file libheif
// cannot read.
std::optional<QSize> heicImageSize(const QByteArray &bytes);

// The primary image, upright, in 8-bit RGB(A), with its ICC profile or the
// colour space its nclx box names; a null image when decoding fails.
QImage decodeHeicImage(const QByteArray &bytes);

} // namespace pellum::platform
