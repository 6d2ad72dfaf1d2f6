#include "platform/desktop/Clipboard.h"

#include "platform/ContinuousClock.h"
#include "platform/SecretText.h"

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

namespace {

// The shared instance, once something asked for it.
QPointer<Clipboard> &sharedInstance()
{
    static QPointer<Clipboard> instance;
    return instance;
}

} // namespace

Clipboard &Clipboard::shared()
{
    // Parented to the application, so it goes before the clipboard does.
    QPointer<Clipboard> &instance = sharedInstance();
    if (!instance)
        instance = new Clipboard(
            QGuiApplication::clipboard(), platform::BootTimeClock::shared(), QCoreApplication::instance());
    return *instance;
}

void Clipboard::copy(const QString &text, bool sensitive)
{
    auto *data = new QMimeData;
    // A secret goes in a buffer of its own, which the clearing overwrites
    // (the caller's copy, shared, may be the open vault's own text).
    data->setText(sensitive ? QString(text.constData(), text.size()) : text);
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
    if (unchanged) {
        // The clipboard frees its contents unwiped: overwritten here unless
        // something of this process still holds the text (a paste).
        QString held = sensitiveData_->text();
        platform::wipeTextHeldBy(held, 2);
        sensitiveData_.clear();
        clipboard_->clear(QClipboard::Clipboard);
    }
    sensitiveData_.clear();
}

void copyToClipboard(const QString &text, bool sensitive)
{
    Clipboard::shared().copy(text, sensitive);
}

void clearClipboardIfUnchanged()
{
    // Nothing was copied through us when there is no instance yet (and a
    // program without a clipboard never makes one).
    if (Clipboard *clipboard = sharedInstance())
        clipboard->clearIfUnchanged();
}

} // namespace pellum

// Its meta-object code is compiled here, not with the other classes of the
// library: a program that never uses this class does not link Qt Gui.
#include "moc_Clipboard.cpp"
