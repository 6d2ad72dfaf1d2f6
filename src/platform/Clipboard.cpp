#include "platform/Clipboard.h"

#include "platform/ContinuousClock.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>

namespace pellum {

Clipboard::Clipboard(QClipboard *clipboard, platform::ContinuousClock &clock, QObject *parent)
    : QObject(parent)
    , clipboard_(clipboard)
    , clock_(clock)
{
    connect(clipboard_, &QClipboard::dataChanged, this, &Clipboard::noteChange);
}

void Clipboard::noteChange()
{
    ++changeCount_;
    // A platform that reports our own write late must not make it look like
    // somebody else's.
    if (sensitiveChangeCount_ && sensitiveData_ && clipboard_->mimeData(QClipboard::Clipboard) == sensitiveData_)
        sensitiveChangeCount_ = changeCount_;
}

Clipboard::~Clipboard() = default;

Clipboard &Clipboard::shared()
{
    // Parented to the application, so it goes before the clipboard does.
    static QPointer<Clipboard> instance;
    if (!instance)
        instance = new Clipboard(
            QGuiApplication::clipboard(), platform::BootTimeClock::shared(), QCoreApplication::instance());
    return *instance;
}

void Clipboard::copy(const QString &text, bool sensitive)
{
    auto *data = new QMimeData;
    data->setText(text);
    if (sensitive)
        data->setData(sensitiveMarkerType(), sensitiveMarkerValue());
    clipboard_->setMimeData(data, QClipboard::Clipboard);
    if (!sensitive)
        return;
    sensitiveChangeCount_ = changeCount_;
    sensitiveData_ = data;
    clearTask_.reset();
    clearTask_ = clock_.wait(kClearDelay, [this] { clearIfUnchanged(); });
}

void Clipboard::clearIfUnchanged()
{
    clearTask_.reset();
    if (!sensitiveChangeCount_)
        return;
    const qint64 recorded = *sensitiveChangeCount_;
    sensitiveChangeCount_.reset();
    const bool unchanged
        = changeCount_ == recorded && sensitiveData_ && clipboard_->mimeData(QClipboard::Clipboard) == sensitiveData_;
    sensitiveData_.clear();
    if (unchanged)
        clipboard_->clear(QClipboard::Clipboard);
}

void copyToClipboard(const QString &text, bool sensitive)
{
    Clipboard::shared().copy(text, sensitive);
}

void clearClipboardIfUnchanged()
{
    Clipboard::shared().clearIfUnchanged();
}

} // namespace pellum

// Its meta-object code is compiled here, not with the other classes of the
// library: a program that never uses this class does not link Qt Gui.
#include "moc_Clipboard.cpp"
