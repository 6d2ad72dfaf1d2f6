/*
 * Shows one note, read-only, in a small frameless window, and keeps one window per note id in a
 * group. Changes in the vault, the app's phase or the first show lead to a refresh, which displays
 * the note's current payload, falls back to the locked page, or closes the window when the note is
 * gone. The shown payload, the last payload seen and the flags for appeared, registered and
 * closing are the state these paths share. A window enters the app's sticker registry on its first
 * show, not on construction, and gives the entry up when it closes or is destroyed. Colours are
 * applied while painting, and moves and resizes are handed to the window system.
 */
#include "notes/StickerWindow.h"

#include "app/model/AppModel.h"
#include "app/model/StickerRegistry.h"
#include "app/model/UIState.h"
#include "app/model/WindowProbe.h"
#include "app/ui/MarkdownTheme.h"
#include "app/ui/ShownText.h"
#include "app/ui/SmallViews.h"
#include "app/ui/StyledButton.h"
#include "app/ui/WindowPalette.h"
#include "attachments/NoteLimits.h"
#include "notes/MarkdownBodyView.h"
#include "notes/NoteCardParts.h"
#include "notes/NoteListCard.h"
#include "notes/StickerWindowChrome.h"
#include "platform/UserDefaults.h"
#include "vault/Vault.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QShowEvent>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QWindow>

#include <utility>

namespace pellum {

namespace {

// How close to an edge a press resizes instead of moving.
constexpr int kEdgeGrip = 6;

// Components run from 0 to 1. The casts are there because Qt 6 takes floats, and they keep the
// colour tables free of narrowing warnings.
QColor rgbF(double r, double g, double b)
{
    return QColor::fromRgbF(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b));
}

SymbolButton::Look headerLook(const QColor &ink)
{
    SymbolButton::Look look;
    look.symbolSize = 12;
    look.fixedColour = ink;
    look.minWidth = look.maxWidth = 24;
    look.height = 24;
    look.shape = SymbolButton::Look::Shape::none;
    return look;
}

} // namespace

// Both sets are built once and handed out by reference, so callers may keep the reference. The
// values in each set are paper, ink and band, in that order.
const StickerColours &StickerColours::of(Appearance appearance)
{
    static const StickerColours light { rgbF(1.0, 0.965, 0.788), rgbF(0.2, 0.188, 0.122), rgbF(0.969, 0.914, 0.627) };
    static const StickerColours dark { rgbF(0.165, 0.149, 0.098), rgbF(0.945, 0.918, 0.816), rgbF(0.224, 0.2, 0.133) };
    return appearance == Appearance::dark ? dark : light;
}

// The setting is stored per note: the id "abc" gives "sticker.ontop.abc". Reading, toggling and
// removing it must all go through this key.
QString StickerWindow::onTopKey(const QString &noteID)
{
    return QStringLiteral("sticker.ontop.") + noteID;
}

StickerWindow::StickerWindow(AppModel &app, const QString &noteID, StickerWindowChrome &chrome,
    std::function<void()> openMainWindow, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
    , app_(app)
    , noteID_(noteID)
    , chrome_(chrome)
    , openMainWindow_(std::move(openMainWindow))
    , band_(new QWidget(this))
    , title_(new ElidedLabel(band_))
    , pin_(nullptr)
    , main_(nullptr)
    , close_(nullptr)
    , content_(new QStackedLayout)
    , lockedPage_(new QWidget(this))
    , locked_(new QLabel(lockedPage_))
    , bodyPage_(new QWidget(this))
    , body_(new MarkdownBodyView(bodyPage_))
{
    // An accepted close also destroys the window. The group learns of that through the destroyed
    // signal and drops its entry.
    setAttribute(Qt::WA_DeleteOnClose);
    // The system title stays fixed: a note's title would show in task bars
    // and window lists, even while the vault is locked.
    setWindowTitle(QStringLiteral("Not"));
    // The foreground rule leaves sticky notes out of the ordinary windows.
    setProperty(kWindowRoleProperty, QStringLiteral("sticker"));
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    resize(kDefaultWidth, kDefaultHeight);
    setMouseTracking(true);

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    // The header band: title, on-top, main window, close.
    band_->setObjectName(QStringLiteral("stickerBand"));
    band_->setFixedHeight(32);
    // The band's colour is set through its palette in applyColours, and a plain child widget
    // paints that colour only with auto-fill on.
    band_->setAutoFillBackground(true);
    auto *header = new QHBoxLayout(band_);
    header->setContentsMargins(10, 0, 10, 0);
    header->setSpacing(2);
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(themeFont(12.5, QFont::DemiBold));
    // Ignoring the width hint keeps a long title from widening the window; the label elides
    // instead.
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    header->addWidget(title_, 1);
    // The light ink only serves until the first paint, when applyColours gives the buttons the ink
    // of the actual appearance.
    const QColor ink = StickerColours::of(Appearance::light).ink;
    pin_ = new SymbolButton(QStringLiteral("pin"), QStringLiteral("Her zaman üstte"), headerLook(ink), band_);
    pin_->setObjectName(QStringLiteral("onTopButton"));
    connect(pin_, &QAbstractButton::clicked, this, [this] { toggleOnTop(); });
    main_ = new SymbolButton(QStringLiteral("app-window"), QStringLiteral("Pellum'u aç"), headerLook(ink), band_);
    main_->setObjectName(QStringLiteral("mainWindowButton"));
    connect(main_, &QAbstractButton::clicked, this, [this] { showMainWindow(); });
    close_ = new SymbolButton(QStringLiteral("x"), QStringLiteral("Kapat"), headerLook(ink), band_);
    close_->setObjectName(QStringLiteral("closeButton"));
    connect(close_, &QAbstractButton::clicked, this, [this] { closeSticker(); });
    header->addWidget(pin_);
    header->addWidget(main_);
    header->addWidget(close_);
    stack->addWidget(band_);

    // The content: the note's body, or the locked text.
    auto *lockedLayout = new QVBoxLayout(lockedPage_);
    lockedLayout->setContentsMargins(12, 12, 12, 12);
    locked_->setTextFormat(Qt::PlainText);
    locked_->setText(QStringLiteral("İçerik kilit açılınca görünür."));
    locked_->setFont(themeFont(13, QFont::Normal));
    locked_->setWordWrap(true);
    locked_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lockedLayout->addWidget(locked_);
    lockedLayout->addStretch(1);
    body_->setCompact(true);
    body_->setLinks(false);
    // A click on a checkbox changes nothing here.
    body_->setOnToggle([](qint64) { });
    body_->setFrameShape(QFrame::NoFrame);
    body_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto *bodyLayout = new QVBoxLayout(bodyPage_);
    bodyLayout->setContentsMargins(12, 12, 12, 12);
    bodyLayout->addWidget(body_);
    content_->addWidget(lockedPage_);
    content_->addWidget(bodyPage_);
    stack->addLayout(content_, 1);

    // Presses near an edge resize, wherever they land.
    for (QWidget *w : { static_cast<QWidget *>(band_), static_cast<QWidget *>(title_), lockedPage_,
             static_cast<QWidget *>(locked_), bodyPage_, body_->viewport(), static_cast<QWidget *>(body_) }) {
        w->installEventFilter(this);
        // Without tracking, moves arrive only while a button is held, and the edge cursors in
        // eventFilter are set only when none is.
        w->setMouseTracking(true);
    }

    // Reconnecting comes first, so that later note changes are heard from the new vault. Without a
    // vault, or before the first show, vaultNotesChanged handles the change by comparing payloads.
    connect(&app_, &AppModel::vaultChanged, this, [this] {
        attachVault();
        // A vault that opens brings every window in line with it: one whose
        // note is gone closes rather than waiting for a change that never
        // comes.
        if (app_.vault() && appeared_) {
            lastCurrent_ = currentPayload();
            refresh();
        } else {
            vaultNotesChanged();
        }
    });
    connect(&app_, &AppModel::phaseChanged, this, [this] { phaseChanged(); });
    // The window starts on the locked page even if the vault is open. The note's text is filled in
    // by the refresh in the first showEvent.
    attachVault();
    lastCurrent_ = currentPayload();
    display(std::nullopt);
}

// Covers destruction without a close, such as the group deleting its windows. After a close,
// registered_ is already false and the entry is not removed twice.
StickerWindow::~StickerWindow()
{
    if (registered_)
        app_.stickers().remove(noteID_);
}

QString StickerWindow::titleText() const
{
    return shown_ ? noteDisplayTitle(shown_->title) : QStringLiteral("Pellum");
}

// Read from the defaults each time, so no copy in the window can go stale. A note with no stored
// value is not on top.
bool StickerWindow::onTop() const
{
    return app_.defaults().boolean(onTopKey(noteID_)).value_or(false);
}

void StickerWindow::toggleOnTop()
{
    app_.defaults().setBoolean(onTopKey(noteID_), !onTop());
    applyWindowSettings();
}

// Empty for three cases: no vault, an unknown note and a deleted one. A caller that must tell a
// locked vault from a missing note has to check app_.vault() itself, as refresh does.
std::optional<NotePayload> StickerWindow::currentPayload() const
{
    Vault *vault = app_.vault();
    if (!vault)
        return std::nullopt;
    std::optional<Note> note = vault->note(noteID_);
    if (!note || note->deleted)
        return std::nullopt;
    return note->payload;
}

// With a vault, a missing payload means the note is gone and the window closes. Without one, the
// window stays open on the locked page, except during onboarding, when it closes.
void StickerWindow::refresh()
{
    if (closing_)
        return;
    if (app_.vault()) {
        if (std::optional<NotePayload> payload = currentPayload())
            display(payload);
        else
            closeSticker();
        return;
    }
    if (app_.phase() == AppModel::Phase::onboarding)
        closeSticker();
    else
        display(std::nullopt);
}

void StickerWindow::closeSticker()
{
    if (closing_)
        return;
    // Set before anything else, so that a refresh or a second close request arriving during the
    // close returns at once.
    closing_ = true;
    // Takes the note's text out of the widgets right away, since the window object can outlive the
    // close until Qt deletes it.
    display(std::nullopt);
    app_.defaults().remove(onTopKey(noteID_));
    close();
}

void StickerWindow::showMainWindow()
{
    // The callback is copied into the lambda, so it does not depend on this window still existing
    // when it is called.
    app_.showMainWindow([open = openMainWindow_] {
        if (open)
            open();
    });
}

// Dropping the old connection first also makes repeated calls harmless: with the same vault, one
// notesChanged still leads to one call.
void StickerWindow::attachVault()
{
    if (vault_)
        disconnect(vault_, nullptr, this, nullptr);
    vault_ = app_.vault();
    if (vault_)
        connect(vault_, &Vault::notesChanged, this, [this] { vaultNotesChanged(); });
}

// The vault's signal does not say which note changed, so the payloads are compared and edits to
// other notes cause no redraw. Before the first show only lastCurrent_ is updated; showEvent does
// the refresh.
void StickerWindow::vaultNotesChanged()
{
    std::optional<NotePayload> current = currentPayload();
    if (current == lastCurrent_)
        return;
    lastCurrent_ = std::move(current);
    if (appeared_)
        refresh();
}

// Needed besides vaultNotesChanged, which returns early when the payload was already empty, as it
// is for a window on the locked page.
void StickerWindow::phaseChanged()
{
    if (app_.phase() == AppModel::Phase::onboarding)
        closeSticker();
}

void StickerWindow::display(const std::optional<NotePayload> &payload)
{
    // Must come before the title is set, because titleText reads shown_.
    shown_ = payload;
    title_->setText(shownLine(titleText()));
    if (shown_) {
        // As much of the body as the note's reading view shows.
        body_->setText(shownLinesOf(shown_->body, kMaxEditedBodyLength));
        content_->setCurrentWidget(bodyPage_);
    } else {
        // Emptying the body matters as well as switching pages; otherwise the hidden page would
        // keep the note's text while the vault is locked.
        body_->setText(QString());
        content_->setCurrentWidget(lockedPage_);
    }
}

// Runs on each show and after each toggle. The pin symbol is updated even when there is no native
// window yet; the rest waits for the next show.
void StickerWindow::applyWindowSettings()
{
    const bool top = onTop();
    pin_->setSymbol(top ? QStringLiteral("pin-filled") : QStringLiteral("pin"));
    QWindow *window = windowHandle();
    if (!window)
        return;
    app_.addStickerWindow(window);
    // QWindow::setFlag changes the level without hiding the window (the
    // widget's setWindowFlag would hide it).
    if (window->flags().testFlag(Qt::WindowStaysOnTopHint) != top)
        window->setFlag(Qt::WindowStaysOnTopHint, top);
    chrome_.showOnAllWorkspaces(window);
}

void StickerWindow::applyColours()
{
    // Called from each paint, so it stops here unless the appearance changed. Setting palettes
    // every time would itself ask for new paints.
    const Appearance appearance = appearanceOf(this);
    if (coloured_ == appearance)
        return;
    coloured_ = appearance;
    const StickerColours &colours = StickerColours::of(appearance);
    QPalette bandPalette = band_->palette();
    bandPalette.setColor(QPalette::Window, colours.band);
    band_->setPalette(bandPalette);
    setTextColour(title_, colours.ink);
    QColor secondary = colours.ink;
    secondary.setAlphaF(0.6f);
    setTextColour(locked_, secondary);
    for (SymbolButton *button : { pin_, main_, close_ }) {
        SymbolButton::Look look = button->look();
        look.fixedColour = colours.ink;
        button->setLook(look);
    }
    // Starts from the app's markdown colours and replaces the text and page colours, so the note's
    // text matches the title and the paper.
    MarkdownAppearance markdown = markdownAppearance(appearance);
    markdown.palette.textStrong = colours.ink;
    markdown.palette.textBody = colours.ink;
    markdown.palette.noticeText = colours.ink;
    markdown.palette.pageBackground = colours.paper;
    body_->setAppearance(markdown);
    QPalette bodyPalette = body_->viewport()->palette();
    bodyPalette.setColor(QPalette::Window, colours.paper);
    bodyPalette.setColor(QPalette::Base, colours.paper);
    // The viewport has a palette of its own to set, as it is the widget that paints the area
    // behind the text.
    body_->setPalette(bodyPalette);
    body_->viewport()->setPalette(bodyPalette);
}

void StickerWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous shows come from the window system, for example on restoring a minimised window.
    // They must not register the note again.
    if (!appeared_ && !event->spontaneous()) {
        appeared_ = true;
        StickerRegistry &registry = app_.stickers();
        if (!registry.insert(noteID_)) {
            // Beyond the limit: gone at once, the registry untouched.
            closeSticker();
            return;
        }
        registered_ = true;
        lastCurrent_ = currentPayload();
        refresh();
    }
    // The refresh above may have closed the window because its note is gone, in which case the
    // settings are left alone.
    if (!closing_)
        applyWindowSettings();
}

void StickerWindow::closeEvent(QCloseEvent *event)
{
    // The base class runs first so that a refused close leaves the registry entry in place and
    // sends no closed signal.
    QWidget::closeEvent(event);
    if (!event->isAccepted())
        return;
    // Closing, never hiding or minimising, gives up the registry entry.
    closing_ = true;
    if (registered_) {
        // Cleared so that the destructor does not remove the id a second time, when a newer window
        // for the same note may already hold it.
        registered_ = false;
        app_.stickers().remove(noteID_);
    }
    Q_EMIT closed(noteID_);
}

// Applying colours here picks up a change of appearance with the next repaint, without a separate
// notification.
void StickerWindow::paintEvent(QPaintEvent *)
{
    applyColours();
    QPainter p(this);
    p.fillRect(rect(), StickerColours::of(appearanceOf(this)).paper);
}

// Takes window coordinates. With a width of 300, x from 0 to 5 is the left edge and x from 294 the
// right. A press at (3, 2) gives left and top together, which resizes from the corner.
Qt::Edges StickerWindow::edgesAt(const QPoint &pos) const
{
    Qt::Edges edges;
    if (pos.x() < kEdgeGrip)
        edges |= Qt::LeftEdge;
    if (pos.x() >= width() - kEdgeGrip)
        edges |= Qt::RightEdge;
    if (pos.y() < kEdgeGrip)
        edges |= Qt::TopEdge;
    if (pos.y() >= height() - kEdgeGrip)
        edges |= Qt::BottomEdge;
    return edges;
}

// False means that there is no native window or that the platform declined the drag; callers then
// let the press take its normal course.
bool StickerWindow::startDrag(const QPoint &windowPos)
{
    QWindow *window = windowHandle();
    if (!window)
        return false;
    const Qt::Edges edges = edgesAt(windowPos);
    return edges ? window->startSystemResize(edges) : window->startSystemMove();
}

// Plain widgets and labels leave presses unhandled, so Qt passes those on the band and title up to
// here.
void StickerWindow::mousePressEvent(QMouseEvent *event)
{
    // The header band and the empty background move the window.
    if (event->button() == Qt::LeftButton && startDrag(event->position().toPoint())) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

bool StickerWindow::eventFilter(QObject *watched, QEvent *event)
{
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget)
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonPress) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // The press position is relative to the child, while edgesAt expects window coordinates.
        const QPoint pos = widget->mapTo(this, mouse->position().toPoint());
        // Only presses at an edge are taken from the child; others go on to it, so the body keeps
        // its own mouse handling.
        if (mouse->button() == Qt::LeftButton && edgesAt(pos)) {
            if (startDrag(pos))
                return true;
        }
    } else if (event->type() == QEvent::MouseMove) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->buttons() == Qt::NoButton) {
            const Qt::Edges edges = edgesAt(widget->mapTo(this, mouse->position().toPoint()));
            // Corners are tested before single edges, because a corner also matches the plain
            // left, right, top and bottom tests below. Both flags of a pair must be set: left and
            // top, or right and bottom, give the falling diagonal.
            if ((edges & (Qt::LeftEdge | Qt::TopEdge)) == (Qt::LeftEdge | Qt::TopEdge)
                || (edges & (Qt::RightEdge | Qt::BottomEdge)) == (Qt::RightEdge | Qt::BottomEdge))
                widget->setCursor(Qt::SizeFDiagCursor);
            else if ((edges & (Qt::RightEdge | Qt::TopEdge)) == (Qt::RightEdge | Qt::TopEdge)
                || (edges & (Qt::LeftEdge | Qt::BottomEdge)) == (Qt::LeftEdge | Qt::BottomEdge))
                widget->setCursor(Qt::SizeBDiagCursor);
            else if (edges & (Qt::LeftEdge | Qt::RightEdge))
                widget->setCursor(Qt::SizeHorCursor);
            else if (edges & (Qt::TopEdge | Qt::BottomEdge))
                widget->setCursor(Qt::SizeVerCursor);
            else
                widget->unsetCursor();
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---- StickerWindowGroup ------------------------------------------------------

StickerWindowGroup::StickerWindowGroup(
    AppModel &app, StickerWindowChrome &chrome, std::function<void()> openMainWindow, QObject *parent)
    : QObject(parent)
    , app_(app)
    , chrome_(chrome)
    , openMainWindow_(std::move(openMainWindow))
{
}

StickerWindowGroup::~StickerWindowGroup()
{
    // The map is emptied before the windows are deleted, because each deletion runs the destroyed
    // handler, which looks into windows_ and would otherwise change the map during the loop.
    const QHash<QString, QPointer<StickerWindow>> windows = std::exchange(windows_, {});
    for (const QPointer<StickerWindow> &w : windows)
        delete w.data();
}

// Null both for an id with no entry and for an entry whose window has just been destroyed.
StickerWindow *StickerWindowGroup::window(const QString &noteID) const
{
    const auto found = windows_.constFind(noteID);
    return found == windows_.constEnd() ? nullptr : found->data();
}

StickerWindow *StickerWindowGroup::open(const QString &noteID)
{
    if (StickerWindow *existing = window(noteID)) {
        existing->showNormal();
        existing->raise();
        existing->activateWindow();
        return existing;
    }
    auto *w = new StickerWindow(app_, noteID, chrome_, openMainWindow_);
    // The theme is set before the first show, so the window does not appear in the wrong colours.
    // If the stored value gives no preference, the system's appearance applies.
    const std::optional<ThemePreference> preference
        = themePreferenceFromRawValue(app_.defaults().string(QStringLiteral("theme")).value_or(QString()));
    setForcedAppearance(w, forcedAppearance(preference.value_or(ThemePreference::system)));
    windows_.insert(noteID, w);
    connect(w, &QObject::destroyed, this, [this, noteID] {
        // The pointer is already cleared while the window goes away.
        const auto found = windows_.find(noteID);
        // Erases the entry only if its pointer is empty, so a newer window stored under the same
        // id stays in the map.
        if (found != windows_.end() && found->isNull())
            windows_.erase(found);
    });
    // Placed before showing, so the window does not jump after it appears.
    if (place_)
        place_(w);
    w->show();
    // Showing can close the window again, when the registry refuses it or the note is gone, so the
    // result is looked up anew instead of returning w.
    return window(noteID);
}

bool openSticker(StickerWindowGroup &group, AppModel &app, UIState &ui, const QString &noteID)
{
    // Asking first gives the user a message; a window refused by the registry on its first show
    // just closes. The 50 in the message is plain text and has to be kept in step with the
    // registry's limit.
    if (!app.stickers().accepts(noteID)) {
        ui.showFailureToast(QStringLiteral("En çok 50 sticker."), 1.8);
        return false;
    }
    group.open(noteID);
    return true;
}

} // namespace pellum
