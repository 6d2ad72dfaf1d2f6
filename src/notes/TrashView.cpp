/*
 * Lists the trashed notes and passwords with the days each has left, and restores an item or
 * deletes it for good. The whole list is drawn anew from the vault on every rebuild; changes in
 * the vault, the clock, the appearance or the password section only schedule one, and several
 * requests end in a single rebuild. Password actions first pass the password gate, while note
 * actions do not. A permanent delete sets a target, which opens a confirmation dialog, and target
 * and dialog are always replaced or cleared together.
 */
#include "notes/TrashView.h"

#include "app/model/AppModel.h"
#include "app/model/PasswordGate.h"
#include "app/model/UIState.h"
#include "app/ui/Callout.h"
#include "app/ui/ConfirmSheet.h"
#include "app/ui/MarkdownTheme.h"
#include "app/ui/ShownText.h"
#include "app/ui/SmallViews.h"
#include "app/ui/StyledButton.h"
#include "app/ui/WindowPalette.h"
#include "markdown/NoteText.h"
#include "notes/NoteCardParts.h"
#include "notes/NoteListCard.h"
#include "vault/TrashExpiry.h"
#include "vault/Vault.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace pellum {

namespace {

// A restore or permanent delete the vault refused: the item stays in the
// trash and the user is told.
const QString kNotSavedText = QStringLiteral("Kaydedilemedi.");
const QString kNotDeletedText = QStringLiteral("Silinemedi.");
constexpr double kToastSeconds = 1.8;

} // namespace

namespace {

constexpr double kDay = 86400;
constexpr qint64 kTrashPreviewLimit = 80;

const QString &calloutText()
{
    static const QString text = QStringLiteral("Silinen notlar ve parolalar 30 gün burada kalır. Geri almak tüm "
                                               "cihazlarına da yansır; kalıcı silme geri alınamaz.");
    return text;
}

// A one-point line in the separator colour.
class Divider : public QWidget {
public:
    explicit Divider(QWidget *parent)
        : QWidget(parent)
    {
        setFixedHeight(1);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), windowPalette(this).fill);
    }
};

// The notice box, built for one appearance; asks for a rebuild when it is
// drawn in the other one.
class ThemedCallout : public Callout {
public:
    // The accent colour and the markdown appearance are fixed at construction, so a change of
    // appearance needs a new box; the one it was built for is kept to notice that.
    ThemedCallout(Appearance appearance, std::function<void()> onStale, QWidget *parent)
        : Callout(QStringLiteral("trash"), calloutText(), Palette::of(appearance).accent, parent)
        , built_(appearance)
        , onStale_(std::move(onStale))
    {
        setAppearance(markdownAppearance(appearance));
    }

protected:
    // The callback must not rebuild directly, as this box is in the middle of painting; the view
    // passes one that only schedules. This one time the box is still drawn in its old colours.
    void paintEvent(QPaintEvent *event) override
    {
        if (appearanceOf(this) != built_ && onStale_)
            onStale_();
        Callout::paintEvent(event);
    }

private:
    Appearance built_;
    std::function<void()> onStale_;
};

} // namespace

// Rounds up, so a started day counts as a whole one: 90000 seconds left are 1.04 days and give 2,
// and exactly 86400 give 1. An item past the end of its window gives 0, never a negative number.
qint64 trashDaysLeft(Date trashedAt, Date now)
{
    const double remaining
        = (trashedAt.secondsSince1970 + static_cast<double>(kTrashWindowMilliseconds) / 1000) - now.secondsSince1970;
    const double days = std::ceil(remaining / kDay);
    return std::max<qint64>(0, static_cast<qint64>(days));
}

QString trashDaysLeftText(Date trashedAt, Date now)
{
    return QString::number(trashDaysLeft(trashedAt, now)) + QStringLiteral(" gün kaldı");
}

// The first content widget is only a placeholder that the rebuild at the end replaces, and the
// stack layout is null until then. The vault is attached before that rebuild so that later changes
// are heard.
TrashView::TrashView(AppModel &app, UIState &ui, QWidget *parent)
    : QScrollArea(parent)
    , app_(app)
    , ui_(ui)
    , now_([] { return Date::now(); })
    , content_(new QWidget)
    , stack_(nullptr)
{
    setWindowTitle(QStringLiteral("Çöp kutusu"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that is always there keeps the width of the rows the same whether or not the list
    // needs scrolling.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setWidget(content_);
    content_->setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    connect(&app_, &AppModel::vaultChanged, this, [this] {
        attachVault();
        scheduleRebuild();
    });
    connect(&app_, &AppModel::backgroundEpochChanged, this, [this] {
        // Only while on screen: the view opens fresh every time it appears.
        if (isVisible())
            setPasswordsOpen(false);
    });
    attachVault();
    rebuild();
}

TrashView::~TrashView()
{
    if (dialog_)
        dialog_->deleteLater();
}

ConfirmSheet *TrashView::purgeDialog() const
{
    return dialog_.data();
}

// Replaces the clock the remaining days are counted from. The list catches up on the next turn of
// the event loop, not before this returns.
void TrashView::setNow(std::function<Date()> now)
{
    now_ = std::move(now);
    scheduleRebuild();
}

// Drops the connections to the previous vault first. Otherwise its changes would still reach this
// view, and attaching the same vault twice would connect it twice.
void TrashView::attachVault()
{
    if (vault_)
        disconnect(vault_, nullptr, this, nullptr);
    vault_ = app_.vault();
    if (vault_) {
        connect(vault_, &Vault::notesChanged, this, &TrashView::scheduleRebuild);
        connect(vault_, &Vault::passwordsChanged, this, &TrashView::scheduleRebuild);
    }
}

void TrashView::scheduleRebuild()
{
    // The vault announces its changes inside its operations, which a row's
    // own button may have started: rebuild once the event loop runs.
    if (rebuildPending_)
        return;
    rebuildPending_ = true;
    // The view is the timer's context, so the call is dropped when the view is destroyed first.
    // The flag is tested again because rebuildNow may have run in between and cleared it.
    QTimer::singleShot(0, this, [this] {
        if (rebuildPending_)
            rebuild();
    });
}

// Rebuilds before returning, and so must not be called from inside a vault operation;
// scheduleRebuild is for that.
void TrashView::rebuildNow()
{
    rebuild();
}

// Spontaneous events come from the window system, for instance when a minimised window is
// restored, and leave the password section as it is. On a real show the section opens at once only
// if the gate asks for nothing at that moment.
void TrashView::showEvent(QShowEvent *event)
{
    QScrollArea::showEvent(event);
    if (!event->spontaneous())
        setPasswordsOpen(app_.passwordGate().requirement() == PasswordGate::Requirement::none());
}

// Closes the password section again, so a later show has to ask the gate anew.
void TrashView::hideEvent(QHideEvent *event)
{
    QScrollArea::hideEvent(event);
    if (!event->spontaneous())
        setPasswordsOpen(false);
}

void TrashView::setPasswordsOpen(bool open)
{
    if (passwordsOpen_ == open)
        return;
    passwordsOpen_ = open;
    scheduleRebuild();
}

// The action runs before this returns when the gate asks for nothing. Otherwise it is stored in a
// request to the UI state and may run much later, so it must not rely on the view or the vault
// still being alive: the callers capture guarded pointers and test them.
void TrashView::guarded(const QString &reason, std::function<void()> action)
{
    if (app_.passwordGate().requirement() == PasswordGate::Requirement::none()) {
        action();
        return;
    }
    GateRequest request;
    request.reason = reason;
    request.action = std::move(action);
    ui_.setGateRequest(std::move(request));
}

// Needs no drawing code of its own: the vault's change signal schedules the rebuild that removes
// the row. Without an open vault nothing happens.
void TrashView::restoreNote(const QString &id)
{
    if (Vault *vault = app_.vault()) {
        try {
            vault->setDeleted(id, false);
        } catch (...) {
            // The item stays in the trash.
            ui_.showFailureToast(kNotSavedText, kToastSeconds);
        }
    }
}

// Goes straight to the confirmation, since notes are not behind the gate.
void TrashView::askPurgeNote(const QString &id, const QString &title)
{
    setPurgeTarget(PurgeTarget { id, title, false });
}

void TrashView::revealPasswords()
{
    QPointer<TrashView> self(this);
    guarded(QStringLiteral("Çöp kutusundaki parolaları görmek için doğrula."), [self] {
        if (self)
            self->setPasswordsOpen(true);
    });
}

void TrashView::restorePassword(const QString &id)
{
    // The restore acts on the vault this list was drawn from, and on nothing
    // once that vault closed.
    QPointer<Vault> vault(app_.vault());
    QPointer<UIState> ui(&ui_);
    // Captures the vault and the UI state instead of the view, so a restore confirmed after the
    // view is gone still takes effect and can still report a failure.
    guarded(QStringLiteral("Parolayı geri almak için doğrula."), [vault, ui, id] {
        if (!vault)
            return;
        try {
            vault->setDeleted(id, false);
        } catch (...) {
            // The entry stays in the trash; the user is told.
            if (ui)
                ui->showFailureToast(kNotSavedText, kToastSeconds);
        }
    });
}

// The gate comes before the confirmation dialog, so the dialog, which names the entry, appears
// only once the gate has let the action through. Confirming does not ask the gate a second time.
void TrashView::askPurgePassword(const QString &id, const QString &title)
{
    QPointer<TrashView> self(this);
    guarded(QStringLiteral("Parolayı kalıcı silmek için doğrula."), [self, id, title] {
        if (self)
            self->setPurgeTarget(PurgeTarget { id, title, true });
    });
}

QString TrashView::purgeTitle(const QString &title)
{
    return QLatin1Char('"') + title + QStringLiteral("\" kalıcı olarak silinsin mi?");
}

// The one place where the target and its dialog change. An empty target just closes the dialog; a
// new one replaces a dialog that is still open, so there is at most one at a time.
void TrashView::setPurgeTarget(std::optional<PurgeTarget> target)
{
    purgeTarget_ = std::move(target);
    if (dialog_) {
        ConfirmSheet *old = dialog_;
        dialog_ = nullptr;
        // The member is cleared and the signals are cut before the close. Otherwise the old
        // dialog's finished signal could come back here as a cancel and clear the target that was
        // just set.
        old->disconnect(this);
        old->close();
        old->deleteLater();
    }
    if (!purgeTarget_)
        return;
    auto *box = new ConfirmSheet(purgeTitle(purgeTarget_->title),
        QStringLiteral("Bu işlem geri alınamaz ve tüm cihazlarından silinir."),
        { { QStringLiteral("Kalıcı olarak sil"), ConfirmRole::destructive, QStringLiteral("purgeButton") },
            { QStringLiteral("Vazgeç"), ConfirmRole::cancel, QStringLiteral("cancelButton") } },
        this);
    // The destructive button is listed first above and is recognised by that position, so the
    // order of the two entries matters.
    QAbstractButton *purge = box->buttons().front();
    connect(box, &ConfirmSheet::finished, this, [this, box, purge](QAbstractButton *clicked) {
        // Any way out of the dialog ends the target; only the destructive
        // button deletes.
        if (dialog_ != box)
            return;
        if (clicked == purge)
            purgeConfirmed();
        else
            cancelPurge();
    });
    dialog_ = box;
    box->present();
}

// Works on a copy of the target, and asks for the vault only now, as it may have closed while the
// dialog was open. The same delete serves notes and passwords. The cancel at the end runs after
// success and failure alike, so the dialog never stays behind.
void TrashView::purgeConfirmed()
{
    const std::optional<PurgeTarget> target = purgeTarget_;
    if (target) {
        if (Vault *vault = app_.vault()) {
            try {
                vault->deleteForever(target->id);
            } catch (...) {
                // The item stays in the trash.
                ui_.showFailureToast(kNotDeletedText, kToastSeconds);
            }
        }
    }
    cancelPurge();
}

void TrashView::cancelPurge()
{
    setPurgeTarget(std::nullopt);
}

// Builds the common shape of a note or password row. The widget has no parent when it is returned;
// the box layout it is added to takes it over. The two callbacks are moved into the button
// connections and live as long as those do.
QWidget *TrashView::row(
    const QString &title, const QString &line, std::function<void()> restore, std::function<void()> purge)
{
    auto *widget = new QWidget;
    auto *layout = new QHBoxLayout(widget);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(12);
    auto *labels = new QVBoxLayout;
    labels->setSpacing(3);
    labels->setContentsMargins(0, 0, 0, 0);
    auto *titleLabel = new PaletteLabel(title, 15, QFont::DemiBold, &Palette::ink);
    titleLabel->setObjectName(QStringLiteral("rowTitle"));
    auto *lineLabel = new PaletteLabel(line, 13, QFont::Normal, &Palette::textSecondary);
    lineLabel->setObjectName(QStringLiteral("rowLine"));
    for (PaletteLabel *label : { titleLabel, lineLabel }) {
        label->setElided(true);
        // With its width ignored a label takes whatever space is left and shortens its text, where
        // a long title would otherwise push the buttons out of view.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        labels->addWidget(label);
    }
    layout->addLayout(labels, 1);
    auto *restoreButton = new StyledButton(QStringLiteral("Geri al"), ButtonStyle::outline());
    restoreButton->setObjectName(QStringLiteral("restoreButton"));
    connect(restoreButton, &QAbstractButton::clicked, this, [restore = std::move(restore)] { restore(); });
    layout->addWidget(restoreButton);
    SymbolButton::Look look;
    look.symbolSize = 15;
    look.colour = &Palette::danger;
    look.minWidth = look.maxWidth = look.height = 36;
    look.shape = SymbolButton::Look::Shape::rounded;
    look.radius = 8;
    look.pressedFill = &Palette::highlight;
    auto *purgeButton = new SymbolButton(QStringLiteral("trash-off"), QStringLiteral("Kalıcı olarak sil"), look);
    purgeButton->setObjectName(QStringLiteral("purgeRowButton"));
    connect(purgeButton, &QAbstractButton::clicked, this, [purge = std::move(purge)] { purge(); });
    layout->addWidget(purgeButton);
    return widget;
}

// The callbacks hold the id and title by value, so they do not depend on the note list of the
// rebuild that made the row.
QWidget *TrashView::noteRow(const QString &id, const QString &title, const QString &line)
{
    QPointer<TrashView> self(this);
    QWidget *w = row(
        title, line,
        [self, id] {
            if (self)
                self->restoreNote(id);
        },
        [self, id, title] {
            if (self)
                self->askPurgeNote(id, title);
        });
    w->setObjectName(QStringLiteral("noteRow"));
    w->setProperty("itemID", id);
    return w;
}

// Has the same shape as a note row, but both of its buttons lead through the password gate.
QWidget *TrashView::passwordRow(const QString &id, const QString &title, const QString &line)
{
    QPointer<TrashView> self(this);
    QWidget *w = row(
        title, line,
        [self, id] {
            if (self)
                self->restorePassword(id);
        },
        [self, id, title] {
            if (self)
                self->askPurgePassword(id, title);
        });
    w->setObjectName(QStringLiteral("passwordRow"));
    w->setProperty("itemID", id);
    return w;
}

// Replaces the whole content: it remembers the place of the focus, takes the old widget out,
// builds heading, notice and boxes, and puts the focus back. The old widgets survive until the
// event loop runs again, so this may be reached from one of their own signals.
void TrashView::rebuild()
{
    // Cleared before the work starts, so a change announced during the build can schedule another
    // rebuild.
    rebuildPending_ = false;
    // The keyboard stays in the list: the focus on a button of the old rows
    // (a restored or deleted row's own) goes to the button at its place in
    // the new ones.
    int focusAt = -1;
    if (QWidget *focus = QApplication::focusWidget(); focus && widget() && widget()->isAncestorOf(focus))
        focusAt = int(widget()->findChildren<QAbstractButton *>().indexOf(focus));
    // The old content goes once its own handlers have returned.
    QWidget *old = takeWidget();
    // Taking the widget out hands it to this function. If it were left in place, setWidget below
    // would delete it at once, together with a button whose click may still be running.
    if (old) {
        old->hide();
        old->deleteLater();
    }
    content_ = new QWidget;
    auto *outer = new QHBoxLayout(content_);
    outer->setContentsMargins(20, 20, 20, 20);
    auto *column = new QWidget;
    column->setMaximumWidth(720);
    column->setObjectName(QStringLiteral("trashColumn"));
    outer->addWidget(column);
    stack_ = new QVBoxLayout(column);
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(16);

    // The column's heading, as the other lists have theirs.
    auto *heading = new PaletteLabel(QStringLiteral("Çöp kutusu"), 20, QFont::DemiBold, &Palette::ink, column);
    heading->setObjectName(QStringLiteral("trashHeading"));
    heading->setElided(true);
    heading->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    stack_->addWidget(heading);

    QPointer<TrashView> self(this);
    // The notice is built for the appearance of this moment and schedules a rebuild by itself when
    // it is later painted in the other one.
    stack_->addWidget(new ThemedCallout(
        appearanceOf(this),
        [self] {
            if (self)
                self->scheduleRebuild();
        },
        column));

    // Without a vault the page ends after the heading and the notice; not even the text for an
    // empty trash is shown, as nothing is known about the contents.
    Vault *vault = app_.vault();
    if (vault) {
        const Date now = now_();
        const std::vector<Note> notes = UIState::notes(*vault, NoteScope::trash(), QString());
        const std::vector<PasswordEntry> passwords = vault->trashedPasswords();
        if (notes.empty() && passwords.empty()) {
            auto *empty = new PaletteLabel(QStringLiteral("Çöp kutusu boş."), 15, QFont::Normal, &Palette::textTertiary);
            empty->setObjectName(QStringLiteral("emptyText"));
            empty->setAlignment(Qt::AlignCenter);
            empty->setMinimumHeight(120);
            stack_->addWidget(empty);
        }
        // Puts rows into one framed box with a line between neighbours and none after the last, so
        // three rows get two lines. The box takes over the rows and is returned so that the caller
        // can name it.
        const auto addBox = [this, column](const std::vector<QWidget *> &rows) {
            auto *box = new ThemedBox(&Palette::surface, &Palette::border, 18, column);
            auto *layout = new QVBoxLayout(box);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->setSpacing(0);
            for (std::size_t i = 0; i < rows.size(); ++i) {
                layout->addWidget(rows[i]);
                if (i + 1 < rows.size())
                    layout->addWidget(new Divider(box));
            }
            stack_->addWidget(box);
            return box;
        };
        if (!notes.empty()) {
            stack_->addWidget(new SectionLabel(QStringLiteral("Notlar"), column));
            std::vector<QWidget *> rows;
            for (const Note &note : notes) {
                // The time of the last modification serves as the start of the countdown. The line
                // then reads like "12 gün kaldı · " and the preview, or ends after the days when
                // the body gives no preview.
                QString line = trashDaysLeftText(note.payload.modifiedAt, now);
                const QString preview = notePreviewText(note.payload.body, kTrashPreviewLimit);
                if (!preview.isEmpty())
                    line += QStringLiteral(" · ") + preview;
                rows.push_back(noteRow(note.id, shownLine(noteDisplayTitle(note.payload.title)), line));
            }
            addBox(rows)->setObjectName(QStringLiteral("noteBox"));
        }
        if (!passwords.empty()) {
            stack_->addWidget(new SectionLabel(QStringLiteral("Parolalar"), column));
            // While the section is closed only the number of entries reaches the screen: no row is
            // built, so no title of a password is held in a widget.
            if (passwordsOpen_) {
                std::vector<QWidget *> rows;
                for (const PasswordEntry &entry : passwords)
                    rows.push_back(passwordRow(
                        entry.id, shownLine(displayTitle(entry)), trashDaysLeftText(entry.payload.modifiedAt, now)));
                addBox(rows)->setObjectName(QStringLiteral("passwordBox"));
            } else {
                auto *box = new ThemedBox(&Palette::surface, &Palette::border, 18, column);
                box->setObjectName(QStringLiteral("closedPasswordBox"));
                auto *layout = new QVBoxLayout(box);
                layout->setContentsMargins(16, 16, 16, 16);
                layout->setSpacing(10);
                auto *count = new PaletteLabel(QStringLiteral("Çöp kutusunda %1 parola var.").arg(passwords.size()), 15,
                    QFont::Normal, &Palette::textSecondary);
                count->setObjectName(QStringLiteral("passwordCount"));
                layout->addWidget(count);
                auto *show = new StyledButton(QStringLiteral("Göster"), ButtonStyle::outline());
                show->setObjectName(QStringLiteral("revealButton"));
                // The click does not open the section itself. It goes through the gate, and the
                // opened section appears with the rebuild scheduled after that.
                connect(show, &QAbstractButton::clicked, this, [this] { revealPasswords(); });
                layout->addWidget(show, 0, Qt::AlignLeft);
                stack_->addWidget(box);
            }
        }
    }
    stack_->addStretch(1);
    setWidget(content_);
    if (focusAt >= 0) {
        const QList<QAbstractButton *> buttons = content_->findChildren<QAbstractButton *>();
        if (!buttons.isEmpty()) {
            // After the second of two rows with two buttons each is restored, the old place 2 is
            // beyond the remaining buttons 0 and 1, so the last one, 1, gets the focus. When the
            // first row goes, the button at the same place now belongs to the row that moved up.
            QAbstractButton *next = buttons.at(std::min<qsizetype>(focusAt, buttons.size() - 1));
            next->setFocus(Qt::TabFocusReason);
            ensureWidgetVisible(next);
        } else {
            // With no button left the view takes the focus itself, so the keyboard is not left on
            // the old content that is about to be deleted.
            setFocus(Qt::OtherFocusReason);
        }
    }
}

} // namespace pellum
