#include "import/TextRecognizer.h"

#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <dlfcn.h>

#include <algorithm>
#include <memory>
#include <string>

namespace pellum {

namespace {

QString tesseractCode(const QString &locale)
{
    if (locale == QLatin1String("tr-TR"))
        return QStringLiteral("tur");
    if (locale == QLatin1String("en-US"))
        return QStringLiteral("eng");
    return QString();
}

// Tesseract runs parts of a page on OpenMP threads, which spin while they
// wait for work; the pages already run on workers of their own, one page
// each, so those threads only burn processor time beside them (most of an
// import's time went there). One OpenMP thread for the calling thread's
// work: looked up at run time, since the OpenMP runtime is Tesseract's own
// dependency and absent from a build without it.
void oneOpenMPThreadHere()
{
    using SetThreads = void (*)(int);
    static const auto setThreads = reinterpret_cast<SetThreads>(dlsym(RTLD_DEFAULT, "omp_set_num_threads"));
    if (setThreads)
        setThreads(1);
}

bool cancelled(void *flag, int)
{
    return static_cast<const std::atomic<bool> *>(flag)->load();
}

} // namespace

QStringList recognitionLanguages()
{
    QStringList out;
    // Init with a language that may be missing only reports the failure.
    for (const QString &locale : { QStringLiteral("tr-TR"), QStringLiteral("en-US") }) {
        tesseract::TessBaseAPI probe;
        probe.SetVariable("debug_file", "/dev/null");
        if (probe.Init(nullptr, tesseractCode(locale).toLatin1().constData(), tesseract::OEM_LSTM_ONLY) == 0)
            out.append(locale);
        probe.End();
    }
    return out;
}

std::optional<std::vector<RecognizedText>> recognizeText(
    const QImage &image, double dpi, const QStringList &languages, const std::atomic<bool> &stop)
{
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        return std::nullopt;
    QStringList codes;
    for (const QString &locale : languages) {
        const QString code = tesseractCode(locale);
        if (!code.isEmpty())
            codes.append(code);
    }
    if (codes.isEmpty())
        codes.append(QStringLiteral("eng"));

    oneOpenMPThreadHere();
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    api->SetVariable("debug_file", "/dev/null");
    if (api->Init(nullptr, codes.join(QLatin1Char('+')).toLatin1().constData(), tesseract::OEM_LSTM_ONLY) != 0)
        return std::nullopt;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    api->SetImage(rgb.constBits(), rgb.width(), rgb.height(), 3, int(rgb.bytesPerLine()));
    api->SetSourceResolution(std::max(1, int(dpi)));

    tesseract::ETEXT_DESC monitor;
    monitor.cancel = cancelled;
    monitor.cancel_this = const_cast<std::atomic<bool> *>(&stop);
    if (api->Recognize(&monitor) != 0 || stop.load()) {
        api->End();
        return std::nullopt;
    }

    std::vector<RecognizedText> out;
    const double w = rgb.width();
    const double h = rgb.height();
    std::unique_ptr<tesseract::ResultIterator> it(api->GetIterator());
    if (it) {
        do {
            std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
            if (!text)
                continue;
            const QString line = QString::fromUtf8(text.get()).trimmed();
            int left = 0, top = 0, right = 0, bottom = 0;
            if (line.isEmpty() || !it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom))
                continue;
            // Pixel rows count from the top; the box wants its origin at the
            // lower left.
            out.push_back(
                RecognizedText { line, QRectF(left / w, 1.0 - bottom / h, (right - left) / w, (bottom - top) / h) });
        } while (it->Next(tesseract::RIL_TEXTLINE));
    }
    api->End();
    return out;
}

} // namespace pellum
