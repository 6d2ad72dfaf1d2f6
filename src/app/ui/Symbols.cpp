#include "app/ui/Symbols.h"

#include "app/ui/SymbolData.h"

#include <QByteArray>
#include <QHash>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QtMath>

#include <cstring>
#include <span>

#include <algorithm>
#include <memory>

namespace pellum {

namespace {

struct SymbolName {
    const char *name;
    const char *file;
};

// The symbol names the views use, and the icon file that stands for each.
constexpr SymbolName kSymbols[] = {
    { "arrow.clockwise", "rotate-clockwise" },
    { "arrow.counterclockwise", "rotate" },
    { "arrow.triangle.2.circlepath", "refresh" },
    { "arrow.triangle.2.circlepath.icloud", "cloud-up" },
    { "arrow.up.arrow.down", "arrows-sort" },
    { "arrow.up.right.square", "external-link" },
    { "arrow.uturn.backward", "arrow-back-up" },
    { "arrow.uturn.forward", "arrow-forward-up" },
    { "bold", "bold" },
    { "bolt", "bolt" },
    { "calendar", "calendar" },
    { "checklist", "list-check" },
    { "checkmark", "check" },
    { "checkmark.circle", "circle-check" },
    { "checkmark.circle.fill", "circle-check-filled" },
    { "checkmark.icloud", "cloud-check" },
    { "checkmark.shield", "shield-check" },
    { "checkmark.square.fill", "square-check-filled" },
    { "chevron.down", "chevron-down" },
    { "chevron.left", "chevron-left" },
    { "chevron.left.forwardslash.chevron.right", "code" },
    { "chevron.right", "chevron-right" },
    { "circle", "circle" },
    { "clock.badge.checkmark", "clock-check" },
    { "delete.left", "backspace" },
    { "doc", "file" },
    { "doc.badge.plus", "file-plus" },
    { "doc.on.doc", "copy" },
    { "doc.questionmark", "file-unknown" },
    { "doc.richtext", "file-type-doc" },
    { "doc.text", "file-text" },
    { "ellipsis", "dots" },
    { "exclamationmark.icloud", "cloud-exclamation" },
    { "exclamationmark.shield", "shield-exclamation" },
    { "exclamationmark.triangle", "alert-triangle" },
    { "externaldrive.badge.checkmark", "device-floppy" },
    { "eye", "eye" },
    { "eye.slash", "eye-off" },
    { "faceid", "face-id" },
    { "folder", "folder" },
    { "folder.badge.plus", "folder-plus" },
    { "gearshape", "settings" },
    { "icloud.slash", "cloud-off" },
    { "info.circle", "info-circle" },
    { "iphone", "device-mobile" },
    { "italic", "italic" },
    { "key", "key" },
    { "largecircle.fill.circle", "circle-dot" },
    { "lightbulb", "bulb" },
    { "link", "link" },
    { "list.bullet", "list" },
    { "lock", "lock" },
    { "lock.open", "lock-open" },
    { "lock.shield", "shield-lock" },
    { "macwindow", "app-window" },
    { "magnifyingglass", "search" },
    { "mic", "microphone" },
    { "minus.circle.fill", "circle-minus-filled" },
    { "minus.magnifyingglass", "zoom-out" },
    { "moon", "moon" },
    { "note.text", "note" },
    { "number", "hash" },
    { "opticid", "eye-check" },
    { "pause.fill", "player-pause-filled" },
    { "pencil", "pencil" },
    { "person.2", "users" },
    { "person.2.slash", "users-minus" },
    { "person.badge.plus", "user-plus" },
    { "person.crop.circle.badge.exclamationmark", "user-exclamation" },
    { "person.crop.circle.badge.plus", "user-plus" },
    { "photo", "photo" },
    { "pin", "pin" },
    { "pin.fill", "pin-filled" },
    { "play.fill", "player-play-filled" },
    { "plus", "plus" },
    { "plus.magnifyingglass", "zoom-in" },
    { "qrcode", "qrcode" },
    { "qrcode.viewfinder", "scan" },
    { "rectangle.portrait.and.arrow.right", "logout" },
    { "scope", "focus-2" },
    { "sidebar.left", "layout-sidebar" },
    { "slider.horizontal.3", "adjustments-horizontal" },
    { "sparkles", "sparkles" },
    { "square", "square" },
    { "square.and.arrow.down", "download" },
    { "square.and.arrow.up", "share" },
    { "square.and.pencil", "edit" },
    { "sun.max", "sun" },
    { "tag", "tag" },
    { "touchid", "fingerprint" },
    { "trash", "trash" },
    { "trash.slash", "trash-off" },
    { "tray.and.arrow.down", "inbox" },
    { "wand.and.stars", "wand" },
    { "waveform", "wave-sine" },
    { "xmark", "x" },
    { "xmark.circle.fill", "circle-x-filled" },
};

const char *svgOfFile(const char *file)
{
    const std::span<const symboldata::SymbolFile> files = symboldata::files();
    const auto it = std::lower_bound(files.begin(), files.end(), file,
        [](const symboldata::SymbolFile &f, const char *wanted) { return std::strcmp(f.file, wanted) < 0; });
    return it != files.end() && std::strcmp(it->file, file) == 0 ? it->svg : nullptr;
}

const QHash<QString, const char *> &symbolTable()
{
    static const QHash<QString, const char *> table = [] {
        QHash<QString, const char *> built;
        for (const SymbolName &symbol : kSymbols)
            if (const char *svg = svgOfFile(symbol.file))
                built.insert(QString::fromLatin1(symbol.name), svg);
        return built;
    }();
    return table;
}

// One renderer per symbol and colour; main thread only, like every view.
QSvgRenderer *rendererFor(const QString &name, const QColor &color)
{
    const auto svg = symbolTable().constFind(name);
    if (svg == symbolTable().constEnd())
        return nullptr;
    static QHash<QString, std::shared_ptr<QSvgRenderer>> cache;
    const QString key = name + QLatin1Char('|') + color.name(QColor::HexArgb);
    auto it = cache.find(key);
    if (it == cache.end()) {
        QByteArray data(*svg);
        // The icons draw in "currentColor": the colour we are given. The
        // opacity is applied when painting.
        data.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
        if (cache.size() > 512)
            cache.clear();
        it = cache.insert(key, std::make_shared<QSvgRenderer>(data));
    }
    return it->get();
}

class SymbolIconEngine final : public QIconEngine {
public:
    SymbolIconEngine(QString name, QColor color)
        : name_(std::move(name))
        , color_(color)
    { }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        QColor color = color_;
        if (mode == QIcon::Disabled)
            color.setAlphaF(color.alphaF() / 3.0f);
        paintSymbol(*painter, name_, rect, color);
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pixmap(size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pixmap;
    }

    QIconEngine *clone() const override { return new SymbolIconEngine(name_, color_); }
    QString key() const override { return QStringLiteral("pellum-symbol"); }
    bool isNull() override { return !hasSymbol(name_); }

private:
    QString name_;
    QColor color_;
};

} // namespace

bool hasSymbol(const QString &name)
{
    return symbolTable().contains(name);
}

QStringList symbolNames()
{
    QStringList names = symbolTable().keys();
    names.sort();
    return names;
}

void paintSymbol(QPainter &painter, const QString &name, const QRectF &rect, const QColor &color)
{
    QSvgRenderer *renderer = rendererFor(name, color);
    if (!renderer || !renderer->isValid() || rect.isEmpty())
        return;
    const qreal side = std::min(rect.width(), rect.height());
    const QRectF square(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (color.alpha() == 255) {
        renderer->render(&painter, square);
    } else {
        // A translucent colour: draw the symbol opaque first and lay it down
        // once, so overlapping strokes do not add up.
        const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        const QSize pixels(std::max(1, qCeil(side * ratio)), std::max(1, qCeil(side * ratio)));
        QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter offscreen(&image);
            offscreen.setRenderHint(QPainter::Antialiasing);
            renderer->render(&offscreen, QRectF(0, 0, pixels.width(), pixels.height()));
        }
        painter.setOpacity(painter.opacity() * color.alphaF());
        painter.drawImage(square, image);
    }
    painter.restore();
}

QPixmap symbolPixmap(const QString &name, int size, const QColor &color, qreal devicePixelRatio)
{
    const int pixels = std::max(1, qRound(size * devicePixelRatio));
    QPixmap pixmap(pixels, pixels);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        paintSymbol(painter, name, QRectF(0, 0, pixels, pixels), color);
    }
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

QIcon symbolIcon(const QString &name, const QColor &color)
{
    return QIcon(new SymbolIconEngine(name, color));
}

} // namespace pellum
