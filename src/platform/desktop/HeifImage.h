#pragma once

// HEIF/HEIC stills (the photos of many phones), which Qt's readers do not
// decode, through libheif.

#include <QByteArray>
#include <QImage>
#include <QtGlobal>

namespace pellum::platform {

// True for an HEIF file whose images are HEVC-coded stills: the brands
// "heic" or "heix", or the generic "mif1" that lists "heic" as compatible.
bool isHeicImage(const QByteArray &bytes);

// The primary image, upright, in 8-bit RGB(A), with its ICC profile or the
// colour space its nclx box names. A null image when decoding fails or when
// its size as shown (read from the header, before any pixel is decoded)
// holds more than maxPixels.
QImage decodeHeicImage(const QByteArray &bytes, qint64 maxPixels);

} // namespace pellum::platform
