/*
 * Builds the form that shares a note or adds a person to a share, together with the dialog that
 * holds it. The form works in two steps behind one button: a lookup fills found_ and shows the
 * person's safety code, then a second press sends the person and the chosen role to the share
 * manager. busy_ and found_ decide between them which controls are enabled, what the button says
 * and where the focus lands. A finished request closes the form first and hands its result over
 * afterwards. The dialog refuses to go while the form is busy, and grows when the form gains
 * content.
 */
#include "sharing/ShareNoteSheet.h"

#include "app/ui/KeyboardFocus.h"
#include "app/ui/SmallViews.h"
#include "app/ui/StyledButton.h"
#include "app/ui/Symbols.h"
#include "app/ui/WindowPalette.h"
#include "platform/UnicodeText.h"
#include "sharing/FutureWatch.h"
#include "sharing/SafetyCodeView.h"
#include "sharing/ShareError.h"
#include "vault/Vault.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace pellum::sharing {

// ---- ShareRolePicker ------------------------------------------------------------

ShareRolePicker::ShareRolePicker(QWidget *parent)
    : SegmentedControl(parent)
{
    setAccessibleName(QStringLiteral("Yetki"));
    write_ = addSegment(QStringLiteral("Düzenleyebilir"));
    read_ = addSegment(QStringLiteral("Okuyabilir"));
    setRole(ShareRole::write);
    // The signal hangs on clicked, which setChecked does not emit, so setRole can be called from a
    // roleChosen handler without starting a loop.
    connect(write_, &QAbstractButton::clicked, this, [this] { Q_EMIT roleChosen(ShareRole::write); });
    connect(read_, &QAbstractButton::clicked, this, [this] { Q_EMIT roleChosen(ShareRole::read); });
}

// Moves the marking only and emits nothing; the form keeps its own copy of the role in role_.
void ShareRolePicker::setRole(ShareRole role)
{
    role_ = role;
    write_->setChecked(role == ShareRole::write);
    read_->setChecked(role == ShareRole::read);
    // Qt does not let the checked button of an exclusive group be unchecked, so after write the
    // plain setChecked(false) above leaves write_ marked. Exclusivity is lifted for the moment
    // both are cleared, then restored for the next pick.
    if (role == ShareRole::owner) {
        // Neither side: the owner is never picked here.
        write_->setAutoExclusive(false);
        read_->setAutoExclusive(false);
        write_->setChecked(false);
        read_->setChecked(false);
        write_->setAutoExclusive(true);
        read_->setAutoExclusive(true);
    }
}

// ---- ShareNoteSheet -----------------------------------------------------------------

ShareNoteSheet::ShareNoteSheet(SharingEnvironment env, ShareTarget target, std::function<void()> onClose,
    std::function<void(std::optional<QString>)> onDone, QWidget *parent)
    : QWidget(parent)
    , env_(std::move(env))
    , target_(std::move(target))
    , onClose_(std::move(onClose))
    , onDone_(std::move(onDone))
{
    const bool creating = target_.kind == ShareTarget::Kind::create;
    setMinimumSize(460, 340);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(24, 24, 24, 24);
    root->setSpacing(16);

    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    icon_ = new QLabel(this);
    title_ = plainLabel(creating ? QStringLiteral("Notu paylaş") : QStringLiteral("Kişi ekle"), 20, QFont::DemiBold, this);
    header->addWidget(icon_);
    header->addWidget(title_, 1);
    root->addLayout(header);

    auto *scroll = new ContentScrollArea(this);
    scroll->setFocusPolicy(Qt::NoFocus); // Tab goes through the form, not to its frame
    scroll_ = scroll;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *inner = new QWidget(scroll);
    inner->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    body_ = new QVBoxLayout(inner);
    body_->setContentsMargins(0, 0, 0, 0);
    body_->setSpacing(16);
    if (creating) {
        notice_ = plainLabel(QStringLiteral("Not uçtan uca şifreli paylaşılır. Paylaşınca notların arasından çıkar, "
                                            "\"Paylaşılanlar\"da durur. Ekli notlar henüz paylaşılamaz."),
            14, QFont::Normal, inner);
        notice_->setWordWrap(true);
        body_->addWidget(notice_);
    }
    email_ = new QLineEdit;
    email_->setPlaceholderText(QStringLiteral("ornek@eposta.com"));
    email_->setAccessibleName(QStringLiteral("Pellum e-postası"));
    email_->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    body_->addWidget(new LabeledField(QStringLiteral("Pellum e-postası"), email_, inner));
    auto *roleBox = new QVBoxLayout;
    roleBox->setSpacing(6);
    roleCaption_ = plainLabel(QStringLiteral("Yetki"), 13, QFont::Medium, inner);
    picker_ = new ShareRolePicker(inner);
    roleBox->addWidget(roleCaption_);
    roleBox->addWidget(picker_, 0, Qt::AlignLeft);
    body_->addLayout(roleBox);
    error_ = new NoticeBox(QStringLiteral("alert-triangle"), &Palette::danger, inner);
    body_->addWidget(error_);
    body_->addStretch(1);
    scroll->setWidget(inner);
    // QScrollArea::setWidget turns the automatic background back on, so it has to be switched off
    // again after that call for the form's own surface to show through.
    inner->setAutoFillBackground(false);
    root->addWidget(scroll, 1);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    cancel_ = new StyledButton(QStringLiteral("Vazgeç"), ButtonStyle::secondary(44), this);
    primary_ = new StyledButton(QStringLiteral("Devam et"), ButtonStyle::primary(44), this);
    buttons->addWidget(cancel_, 1);
    buttons->addWidget(primary_, 1);
    root->addLayout(buttons);

    // The picker stays enabled after the lookup, so the role can still change up to the moment
    // submit() reads role_.
    connect(picker_, &ShareRolePicker::roleChosen, this, [this](ShareRole r) {
        role_ = r;
        picker_->setRole(r);
    });
    connect(cancel_, &QAbstractButton::clicked, this, &ShareNoteSheet::cancel);
    // found_ alone picks the step: empty means the press looks the address up, filled means it
    // shares or adds.
    connect(primary_, &QAbstractButton::clicked, this, [this] {
        if (found_)
            submit();
        else
            findPerson();
    });
    // Return (in the address field too) presses the primary button: the
    // lookup first, then sharing or adding; Escape presses "Vazgeç".
    SheetKeys::attach(this, primary_, cancel_, email_);
    applyColours();
    refresh();
}

QString ShareNoteSheet::error() const
{
    return error_->text();
}

// Sets or clears the error line. An empty text returns early, so clearing an error neither resizes
// the dialog nor scrolls.
void ShareNoteSheet::setError(const QString &text)
{
    error_->setText(text);
    if (text.isEmpty())
        return;
    // Below the safety code the text may sit under the fold: the dialog
    // grows for it and, once the layout has placed it, brings it into view.
    refitSheet(error_);
    QPointer<ShareNoteSheet> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            // The error may have been cleared between posting this call and running it, for
            // example by a new attempt; then there is nothing to scroll to.
            if (!self || self->error_->text().isEmpty())
                return;
            // Lays the body out at once, since ensureWidgetVisible works from the label's current
            // geometry.
            self->body_->activate();
            self->scroll_->ensureWidgetVisible(self->error_, 0, 0);
        },
        Qt::QueuedConnection);
}

// Enters or leaves the waiting state. A call that changes nothing returns before the signal, so
// busyChanged marks real transitions only.
void ShareNoteSheet::setBusy(bool busy)
{
    if (busy_ == busy)
        return;
    // Read before refresh() disables the controls, because disabling the focused widget takes the
    // focus from it. The focus is restored later only if it was in this window, so a finished
    // request does not pull it out of another one.
    QWidget *focus = QApplication::focusWidget();
    if (busy)
        focusBeforeBusy_ = focus && (focus == window() || window()->isAncestorOf(focus));
    busy_ = busy;
    refresh();
    // The request disabled the focused control: the focus comes back to the
    // field for a correction, or once the person is found to the primary
    // button, so Return shares or adds.
    if (!busy && focusBeforeBusy_)
        (email_->isEnabled() ? static_cast<QWidget *>(email_) : primary_)->setFocus(Qt::OtherFocusReason);
    Q_EMIT busyChanged(busy);
}

// Derives the controls from busy_ and found_, so it must run after either changes. The address
// locks once a person is found, because found_ belongs to that address and submit() sends found_,
// not the text of the field.
void ShareNoteSheet::refresh()
{
    email_->setEnabled(!busy_ && !found_);
    picker_->setEnabled(!busy_);
    cancel_->setEnabled(!busy_);
    primary_->setEnabled(!busy_);
    const bool creating = target_.kind == ShareTarget::Kind::create;
    primary_->setText(!found_ ? QStringLiteral("Devam et") : creating ? QStringLiteral("Paylaş") : QStringLiteral("Ekle"));
}

// First step: checks what can be checked locally, then asks the share manager. Each local refusal
// returns before setBusy(true), so the form stays editable and the button can be pressed again.
void ShareNoteSheet::findPerson()
{
    if (busy_ || found_)
        return;
    setError(QString());
    // Only spaces and tabs count as blank; other white space stays for the
    // lookup.
    if (platform::trimmedSpacesAndTabs(email_->text()).isEmpty()) {
        setError(shareText::emptyEmail);
        return;
    }
    // Applies only to a new share, as adding a person sends no note. With no vault open, or no
    // note under this id, the check is passed over and the lookup goes ahead.
    if (target_.kind == ShareTarget::Kind::create && env_.shares && env_.shares->currentVault) {
        if (Vault *vault = env_.shares->currentVault()) {
            const std::optional<Note> note = vault->note(target_.id);
            if (note && !note->payload.attachments.empty()) {
                setError(shareText::hasAttachments);
                return;
            }
        }
    }
    if (!env_.shares) {
        setError(shareText::noAccount);
        return;
    }
    setBusy(true);
    QPointer<ShareNoteSheet> self(this);
    whenDone(this, futureOf(env_.shares->lookup(email_->text())), [self](const QFuture<ShareManager::Person> &done) {
        if (const std::exception_ptr failure = failureOf(done))
            self->setError(shareFailureText(failure));
        else
            self->found_ = done.result();
        // A failed lookup leaves found_ empty, so the next press looks up again. The view is built
        // once, with the person's flags as they were at the lookup; setCompared() updates it
        // afterwards.
        if (self->found_ && !self->code_) {
            const ShareManager::Person &p = *self->found_;
            self->code_ = new SafetyCodeView(p.email, p.safetyCode, p.verified, p.changed,
                [self](bool verified) {
                    if (self)
                        self->setCompared(verified);
                },
                self->body_->parentWidget());
            // Under the role picker, above the error; once the dialog has
            // grown for it, in view (the code is what the user must see).
            self->body_->insertWidget(self->body_->indexOf(self->error_), self->code_);
            // Shown now, not on the layout's later turn of the loop: as the
            // focus comes to the primary button below, the code's tick is
            // already among the stops of Tab and read as part of the page.
            self->code_->show();
            refitSheet(self->code_);
            // Queued behind the refit that refitSheet has just queued, so the dialog has its new
            // size before the scroll position is worked out.
            QMetaObject::invokeMethod(
                self.data(),
                [self] {
                    if (self && self->code_)
                        self->scroll_->ensureWidgetVisible(self->code_, 0, 0);
                },
                Qt::QueuedConnection);
        }
        // Must follow the assignment of found_: setBusy refreshes the controls and then picks the
        // focus by whether the address field is enabled. Called earlier, it would send the focus
        // back to the field even after a success.
        self->setBusy(false);
        self->refresh();
    });
}

// Stores the user's comparison of the safety code with the share manager. found_ and the code view
// take the new state only once that succeeds; on failure the error line shows and found_ keeps its
// flags. The form is not made busy meanwhile.
void ShareNoteSheet::setCompared(bool verified)
{
    if (!found_ || !env_.shares)
        return;
    const ShareManager::Person person = *found_;
    QPointer<ShareNoteSheet> self(this);
    whenDone(this, futureOf(env_.shares->setVerified(person.email, person.publicKey, verified, person.userId)),
        [self, verified](const QFuture<void> &done) {
            if (const std::exception_ptr failure = failureOf(done)) {
                self->setError(shareFailureText(failure));
                return;
            }
            if (self->found_) {
                self->found_->verified = verified;
                self->found_->changed = false;
                if (self->code_) {
                    self->code_->setVerified(verified);
                    self->code_->setChanged(false);
                }
            }
        });
}

// Second step: shares the note or adds the person, depending on the target. Both branches run
// through the manager's queue and end alike: a failure shows the error and frees the form for
// another try, a success shows a toast and closes.
void ShareNoteSheet::submit()
{
    if (!found_ || busy_ || !env_.shares)
        return;
    setBusy(true);
    setError(QString());
    ShareManager *m = env_.shares;
    // Person, role and id are copied out of the form, so the queued operation never reads the
    // widget and works with the values as they were at the press.
    const ShareManager::Person person = *found_;
    const ShareRole role = role_;
    const QString id = target_.id;
    QPointer<ShareNoteSheet> self(this);
    if (target_.kind == ShareTarget::Kind::create) {
        QFuture<QString> created = m->enqueue([m, id, person, role]() { return m->createShare(id, person, role); });
        whenDone(this, created, [self, person](const QFuture<QString> &done) {
            if (const std::exception_ptr failure = failureOf(done)) {
                self->setError(shareFailureText(failure));
                self->setBusy(false);
                return;
            }
            self->env_.toast(QStringLiteral("Not ") + person.email + QStringLiteral(" ile paylaşıldı. Kabul edince görecek."),
                toastSeconds::sheetSuccess);
            // Copied to a local because close() may lead to the end of the form, and its members
            // with it. Busy ends before close(), so busyChanged goes out while the form is still
            // there.
            const auto onDone = self->onDone_;
            self->setBusy(false);
            self->close();
            if (onDone)
                onDone(done.result());
        });
        return;
    }
    QFuture<void> added = m->enqueue([m, id, person, role]() { return m->addMember(id, person, role); });
    whenDone(this, added, [self, person](const QFuture<void> &done) {
        if (const std::exception_ptr failure = failureOf(done)) {
            self->setError(shareFailureText(failure));
            self->setBusy(false);
            return;
        }
        self->env_.toast(person.email + QStringLiteral(" eklendi. Kabul edince görecek."), toastSeconds::sheetSuccess);
        const auto onDone = self->onDone_;
        self->setBusy(false);
        self->close();
        // No new share came into being, so there is no id to report; the create branch passes the
        // id it received.
        if (onDone)
            onDone(std::nullopt);
    });
}

void ShareNoteSheet::cancel()
{
    if (busy_)
        return;
    close();
}

// Asks the surroundings to take the form away; the widget does not close itself. A handler given
// to the constructor wins over dismiss, which openShareSheet uses by leaving that handler empty.
void ShareNoteSheet::close()
{
    if (onClose_)
        onClose_();
    else if (dismiss)
        dismiss();
}

void ShareNoteSheet::showEvent(QShowEvent *event)
{
    // After the lookup the field is disabled, so showing the form again leaves the focus where it
    // is.
    QWidget::showEvent(event);
    if (email_->isEnabled())
        email_->setFocus(Qt::OtherFocusReason);
}

void ShareNoteSheet::applyColours()
{
    const Palette &palette = Palette::of(appearanceOf(this));
    // Remembers the appearance these colours belong to; paintEvent compares against it and
    // recolours at the first paint after a change.
    look_.applied = appearanceOf(this);
    const bool creating = target_.kind == ShareTarget::Kind::create;
    icon_->setPixmap(symbolPixmap(creating ? QStringLiteral("users") : QStringLiteral("user-plus"), 20,
        palette.accent, devicePixelRatioF()));
    setTextColour(title_, palette.ink);
    if (notice_)
        setTextColour(notice_, palette.textSecondary);
    setTextColour(roleCaption_, palette.textSecondary);
}

void ShareNoteSheet::paintEvent(QPaintEvent *)
{
    if (look_.changed(this))
        applyColours();
    QPainter p(this);
    p.fillRect(rect(), Palette::of(appearanceOf(this)).surface);
}

// ---- SharingSheet --------------------------------------------------------------------

SharingSheet::SharingSheet(QWidget *page, std::function<bool()> busy, QWidget *parent)
    : Sheet(parent)
    , busy_(std::move(busy))
{
    // Titled by the sheet it holds, once that is known.
    setTitle(QString());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The page becomes a child of the dialog and is destroyed with it, which is why openShareSheet
    // watches it through a QPointer.
    page->setParent(this);
    layout->addWidget(page);
}

// Sizes the dialog to its content: fully the first time, by growth alone afterwards. For example,
// a 600 high dialog whose scrolling part is 300 high but wants 420 lacks 120 and becomes 720 high.
void SharingSheet::fitToContent()
{
    const QRect area = screen() ? screen()->availableGeometry() : QRect(0, 0, 1024, 768);
    // Keeps 32 pixels of the screen free in each direction; the fallback area of 1024 by 768
    // leaves 992 by 736.
    const QSize room = area.size() - QSize(32, 32);
    const bool first = !fitted_;
    QSize want;
    if (first) {
        // First the content's size.
        want = sizeHint().expandedTo(minimumSizeHint());
    } else {
        // Later only growth, so a size the user chose is kept: by what the
        // scrolling parts in view lack for their content.
        int lacking = 0;
        for (const QAbstractScrollArea *part : findChildren<QAbstractScrollArea *>()) {
            // Hidden parts do not count, and the lower bound of zero keeps a part with room to
            // spare from cancelling what another one lacks.
            if (part->isVisible())
                lacking += std::max(0, part->sizeHint().height() - part->height());
        }
        want = QSize(std::max(width(), sizeHint().width()), height() + lacking);
    }
    fitted_ = true;
    // Later fits are bounded by the larger of the room and the current size, so a dialog already
    // 900 high is not shrunk to a room of 736.
    const QSize next = want.boundedTo(first ? room : room.expandedTo(size()));
    if (next != size())
        resize(next);
}

// Call after content inside a sheet has grown. Walks from the widget up to its window, dropping
// cached size hints at each level, since one stale hint on the way would hide the growth from
// fitToContent. A null widget does nothing, and a window that is not a SharingSheet is not
// resized.
void refitSheet(QWidget *inside)
{
    for (QWidget *w = inside; w; w = w->parentWidget()) {
        // Each item caches its widget's size hint until told.
        w->updateGeometry();
        if (QLayout *layout = w->layout())
            layout->invalidate();
        if (!w->isWindow())
            continue;
        if (auto *dialog = qobject_cast<SharingSheet *>(w)) {
            QPointer<SharingSheet> guard(dialog);
            // Runs on a later turn of the event loop, so the caller can finish its changes before
            // the new size is measured.
            QMetaObject::invokeMethod(
                dialog,
                [guard] {
                    if (guard)
                        guard->fitToContent();
                },
                Qt::QueuedConnection);
        }
        break;
    }
}

void SharingSheet::showEvent(QShowEvent *event)
{
    Sheet::showEvent(event);
    fitToContent();
}

// Refused while the page is at work, so a running request keeps its form to report to. closeEvent
// applies the same rule to the window's close button.
void SharingSheet::reject()
{
    if (busy_ && busy_())
        return;
    Sheet::reject();
}

void SharingSheet::closeEvent(QCloseEvent *event)
{
    if (busy_ && busy_()) {
        event->ignore();
        return;
    }
    Sheet::closeEvent(event);
}

void SharingSheet::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Palette::of(appearanceOf(this)).surface);
}

// Opens the form in a dialog and returns at once. `done` runs however the dialog finishes; it
// receives the new share's id after a note was shared, and nullopt after a person was added or the
// user cancelled.
SharingSheet *openShareSheet(SharingEnvironment env, const ShareTarget &target,
    std::function<void(std::optional<QString>)> done, QWidget *parent)
{
    // Shared by the page's callback, which writes it, and the finished handler, which reads it, so
    // the value does not depend on which of the two widgets still exists.
    auto result = std::make_shared<std::optional<QString>>();
    auto *page = new ShareNoteSheet(std::move(env), target, {}, [result](std::optional<QString> id) { *result = id; });
    QPointer<ShareNoteSheet> guard(page);
    auto *dialog = new SharingSheet(page, [guard] { return guard && guard->isBusy(); }, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(page->titleLabel()->text());
    QPointer<SharingSheet> d(dialog);
    // After the success path has recorded its result.
    page->dismiss = [d] {
        // submit() calls close() before onDone, so a direct reject here would emit finished while
        // the result is still empty. Queued, it runs after the id is stored.
        QMetaObject::invokeMethod(
            d.data(),
            [d] {
                // The qualified call goes straight to QDialog and passes over the busy check in
                // SharingSheet::reject.
                if (d)
                    d->QDialog::reject();
            },
            Qt::QueuedConnection);
    };
    QObject::connect(dialog, &QDialog::finished, dialog, [result, done] {
        if (done)
            done(*result);
    });
    dialog->open();
    return dialog;
}

} // namespace pellum::sharing
