#pragma once

// On-device text recognition of a page image through Tesseract, with the
// Turkish and English data that is installed.

#include <QImage>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <atomic>
#include <optional>
#include <vector>

namespace pellum {

struct RecognizedText {
    QString text;
    // Normalised image coordinates (0 to 1), origin at the lower left.
    QRectF box;
};

// The installed recognition languages as locale codes: "tr-TR" for the
// Turkish data, "en-US" for the English.
QStringList recognitionLanguages();

// One pass over the image with the given languages ("tr-TR", "en-US"),
// at `dpi`, with the LSTM engine; lines in reading order. None when the
// pass cannot run (the languages' data does not load, the image is empty)
// or the stop flag was raised.
std::optional<std::vector<RecognizedText>> recognizeText(
    const QImage &image, double dpi, const QStringList &languages, const std::atomic<bool> &stop);

} // namespace pellum
